#include "db/table_rows.h"

#include <charconv>
#include <vector>

#include "core/base/failure.h"
#include "core/base/iso_date.h"

namespace zelkor {

namespace {

// A value as it is stored in the command's SQLite tables: a number as a number, a date as its
// year-month-day text, null as null.
SqlArgument ArgumentOf(const HostValue& value) {
  struct Argument {
    SqlArgument operator()(HostValue::Empty) const { return SqlArgument::Null(); }
    SqlArgument operator()(HostValue::Null) const { return SqlArgument::Null(); }
    SqlArgument operator()(bool v) const { return SqlArgument::Integer(v ? 1 : 0); }
    SqlArgument operator()(int64_t v) const { return SqlArgument::Integer(v); }
    // The shortest text that reads back as the same double; the column's numeric affinity
    // reads it so.
    SqlArgument operator()(double v) const {
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, v).ptr;
      return SqlArgument::Text(std::string_view(text, end - text));
    }
    SqlArgument operator()(Currency v) const { return SqlArgument::Amount(v); }
    SqlArgument operator()(Date v) const { return SqlArgument::QuotedDate(IsoDateTimeText(v), v); }
    SqlArgument operator()(const std::string& v) const { return SqlArgument::Text(v); }
  };
  return std::visit(Argument{}, value.storage());
}

}  // namespace

void ScratchDatabase::Insert(SqlTable table, const RecordSet& rows) {
  if (rows.columns.empty()) return;
  std::string columns;
  for (const std::string& column : rows.columns)
    columns += (columns.empty() ? "\"" : ",\"") + column + '"';
  SqlBatch batch;
  for (const std::vector<HostValue>& row : rows.rows) {
    std::vector<SqlArgument> values;
    values.reserve(row.size());
    for (const HostValue& value : row) values.push_back(ArgumentOf(value));
    batch.Add(SqlStatement::InsertRow(table, columns, std::move(values)));
  }
  if (!db_->execute(batch)) throw Failure(codes::kDatabase, db_->m_error());
}

ScratchDatabase::ScratchDatabase(const Regional& regional)
    : db_(std::make_unique<CommandDatabase>(std::make_unique<SqliteDriver>(":memory:"), regional)) {
  if (DbStatus created = db_->EnsureSchema(); !created.ok())
    throw Failure(codes::kDatabase, created.error);
}

}  // namespace zelkor
