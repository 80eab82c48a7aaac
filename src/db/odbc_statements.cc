#include "db/odbc_statements.h"

#include <algorithm>

#include "db/command_database.h"

namespace zelkor {

size_t OdbcMaxMergedRows(ServerKind server, size_t columns) {
  return std::clamp<size_t>(DialectOf(server).max_markers / std::max<size_t>(columns, 1), 1,
                            kMaxMergedRows);
}

std::vector<SqlStatement> OdbcMergedStatements(const SqlBatch& batch, ServerKind server) {
  size_t columns = 1;
  for (const SqlStatement& statement : batch) {
    if (!statement.InsertHead().empty()) columns = std::max(columns, statement.ArgumentCount());
  }
  return MergedInserts(batch.statements(), OdbcMaxMergedRows(server, columns));
}

std::string OdbcMarkedSql(const SqlStatement& statement, ServerKind server) {
  const TableNaming naming = DialectOf(server).naming;
  std::string sql;
  for (size_t i = 0; i < statement.ArgumentCount(); ++i) {
    statement.AppendPiece(sql, i, naming);
    sql += '?';
  }
  statement.AppendPiece(sql, statement.ArgumentCount(), naming);
  return sql;
}

}  // namespace zelkor
