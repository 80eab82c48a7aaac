#include "core/feeds/recordset_text.h"

#include "core/host/text_matrix.h"

namespace zelkor {

std::optional<std::string> OpenedRecordsetText(DatabaseGateway& db, const SqlStatement& query,
                                               std::string_view name) {
  if (!db.RunSql(query, name)) return std::nullopt;
  return TakeRecordsetText(db, name);
}

std::string TakeRecordsetText(DatabaseGateway& db, std::string_view name) {
  // The separators of a new matrix, so that the caller's matrix loads one record a row.
  const TextMatrix separators;
  std::string text = db.getString(name, separators.ColumnSeparator(), separators.RowSeparator());
  db.CloseRS(name);
  return text;
}

std::string RecordsetText(DatabaseGateway& db, const SqlStatement& query, std::string_view name) {
  return OpenedRecordsetText(db, query, name).value_or(std::string());
}

}  // namespace zelkor
