#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/host/user_context.h"
#include "core/platform.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/literal_insert.h"
#include "db/literal_query.h"
#include "db/record_sets.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelkor {

struct SqliteStatementDeleter {
  void operator()(sqlite3_stmt* statement) const;
};

// A column of the statement's current row as the gateway hands it over: integers, reals, null,
// and everything else (blobs too) as text.
HostValue SqliteColumnValue(sqlite3_stmt* statement, int column);

// The host's database gateway over an SQLite file. The host's names "c..table" and "m..table"
// are tables of the one file. Each execute text is all or nothing.
class SqliteGateway final : public CommandDatabase {
 public:
  // path may be ":memory:". Throws Failure when the file cannot be opened. The regional
  // settings give the text form of numbers and dates in getString. Read-only, the file must
  // exist and every write is refused by SQLite. lock_timeout_ms bounds every wait for another
  // connection's lock, from the first statement at open on (BeginRun's included).
  SqliteGateway(const std::string& path, const Regional& regional,
                DatabaseAccess access = DatabaseAccess::kReadWrite, long lock_timeout_ms = 5000);
  ~SqliteGateway() override;
  SqliteGateway(const SqliteGateway&) = delete;
  SqliteGateway& operator=(const SqliteGateway&) = delete;

  HostValue getsql(std::string_view query, std::string_view field, const HostValue& def) override;
  bool execute(std::string_view statements) override;
  std::string m_error() override { return error_; }
  bool RunSql(std::string_view query, std::string_view name) override;
  int32_t Count(std::string_view name) override;
  HostValue getfield(std::string_view field, std::string_view name, const HostValue& def) override;
  std::string getString(std::string_view name, char column_separator, char row_separator) override;
  void CloseRS(std::string_view name) override;
  std::string dateQualifier() override { return "'"; }
  RecordSet Select(std::string_view query) override { return Query(query); }

  // From here until CommitRun every execute is a savepoint of one write transaction, begun
  // here (BEGIN IMMEDIATE): it is the overlap lock, and a run costs one commit; a killed
  // process loses only its own uncommitted rows. The destructor commits a run still open.
  bool BeginRun() override;
  bool CommitRun() override;
  bool RunLost() const override { return run_lost_; }

  // Creates the tables c..valuta_dag, c..valuta and m..Landkoder when they are missing.
  void EnsureSchema() override;
  sqlite3* handle() { return db_; }

 private:
  // Runs one query and keeps at most max_rows rows; throws Failure, leaving the message in
  // error_, when SQLite refuses it.
  RecordSet Query(std::string_view query, size_t max_rows = SIZE_MAX);
  // The query as its text, prepared afresh.
  RecordSet TextQuery(std::string_view query, size_t max_rows);
  // A query's skeleton, prepared once.
  struct CachedQuery {
    std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter> statement;
    int reprepares = 0;  // SQLite's count of preparing it again, when the indexes were checked
  };
  // The query from the cached statement of its skeleton with its texts bound; nullopt when
  // SQLite refuses that form in any way, and the text then gives the answer or the error.
  std::optional<RecordSet> BoundQuery(std::string_view query, const LiteralQuery& literal_query,
                                      size_t max_rows);
  CachedQuery* FindOrPrepare(const std::string& skeleton);
  // Whether an index is on an expression holding a quoted text. SQLite answers a query from
  // such an index only when the query writes the same literal out: bound, the text is
  // unknown when the plan is made, the table is read instead, and rows that no ORDER BY
  // fixes come in another order. True as well when SQLite cannot tell.
  bool IndexesMatchLiterals();
  // Prepares the first statement of sql and steps it to the end; tail receives the rest.
  bool Run(std::string_view sql, const char** tail);
  // The statements of one execute text, in order; false with the reason in error_.
  bool RunStatements(std::string_view statements);
  bool InsertRow(const LiteralInsert& insert);
  // The cached statement for an insert head and the kinds of its row's values.
  sqlite3_stmt* BoundInsert(std::string_view head, const std::vector<SqlLiteral>& row);

  sqlite3* db_ = nullptr;
  const Regional& regional_;
  std::string error_;
  RecordSets record_sets_;
  long lock_timeout_ms_;
  bool run_ = false;
  bool run_lost_ = false;  // SQLite ended the run's transaction
  std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter>> inserts_;
  // By the query's skeleton before its host names are mapped.
  std::unordered_map<std::string, CachedQuery> queries_;
  std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter> index_check_;  // IndexesMatchLiterals'
};

}  // namespace zelkor
