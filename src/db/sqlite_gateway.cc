#include "db/sqlite_gateway.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/base/failure.h"
#include "db/literal_insert.h"
#include "db/sql_names.h"

namespace zelkor {
namespace {

using Statement = std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter>;

// Query skeletons kept prepared; a host asks a handful of shapes again and again.
constexpr size_t kMaxCachedQueries = 64;

// Steps a prepared statement and keeps at most max_rows rows; false when SQLite fails.
bool ReadRows(sqlite3_stmt* statement, size_t max_rows, RecordSet& result) {
  int step = max_rows > 0 ? sqlite3_step(statement) : SQLITE_DONE;
  // The names after the first step: a statement kept from before a change to the schema is
  // prepared again there, and may have other columns now.
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) result.columns.emplace_back(sqlite3_column_name(statement, i));
  while (step == SQLITE_ROW) {
    auto& row = result.rows.emplace_back();
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) row.push_back(SqliteColumnValue(statement, i));
    if (result.rows.size() >= max_rows) return true;
    step = sqlite3_step(statement);
  }
  return step == SQLITE_DONE;
}

// Leaves a cached statement reset and unbound on every way out: one left stepping keeps its
// read transaction, which holds back WAL checkpoints and makes this connection's next
// BEGIN IMMEDIATE fail once another connection has written.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ~ResetOnExit() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace

HostValue SqliteColumnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return HostValue(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return HostValue(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
      return HostValue::MakeNull();
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return HostValue(std::string(text ? text : "", sqlite3_column_bytes(statement, column)));
    }
  }
}

void SqliteStatementDeleter::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

SqliteGateway::SqliteGateway(const std::string& path, const Regional& regional,
                             DatabaseAccess access, long lock_timeout_ms)
    : regional_(regional), lock_timeout_ms_(lock_timeout_ms) {
  const bool read_only = access == DatabaseAccess::kReadOnly;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db_,
      read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The busy wait comes before the first statement: switching to WAL needs the file to itself
  // for a moment, and another run may be writing it just then.
  if (db_) sqlite3_busy_timeout(db_, static_cast<int>(lock_timeout_ms_));
  // Opening is lazy: the first statement is the first read, so a file that is no database fails
  // here. Switching the journal mode is a write, so a read-only opening only reads the schema.
  const char* first_statement = read_only ? "SELECT count(*) FROM sqlite_master"
                                          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL";
  if (rc != SQLITE_OK ||
      sqlite3_exec(db_, first_statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure(codes::kDatabase, "cannot open the database " + path + ": " + message);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Pages are read where the file is mapped rather than copied into the page cache: a scan of
  // the rate table's index (the newest day per currency) then costs no fresh memory. Temporary
  // storage stays in memory: above all the journal of each execute's savepoint, which SQLite
  // would otherwise write to a temporary file once it passes 64 KiB (a Norwegian import wrote
  // six times as much there as into the database).
  sqlite3_exec(db_, "PRAGMA mmap_size=268435456; PRAGMA temp_store=MEMORY", nullptr, nullptr,
               nullptr);
}

SqliteGateway::~SqliteGateway() {
  // Rows a run wrote are kept on every way out; a failed commit has nobody left to tell.
  CommitRun();
  inserts_.clear();  // statements go before the connection
  queries_.clear();
  index_check_.reset();
  sqlite3_close_v2(db_);
}

bool SqliteGateway::BeginRun() {
  run_lost_ = false;
  if (!sqlite3_get_autocommit(db_)) {  // a run already open keeps its transaction
    run_ = true;
    return true;
  }
  // The write transaction is taken before the run reads anything: a second run waits here
  // until the first has committed, and then reads what it wrote.
  const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    run_ = true;
    return true;
  }
  if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
    throw Failure(codes::kDatabase, std::string("cannot begin the run: ") + sqlite3_errmsg(db_));
  error_ = DatabaseInUseText((lock_timeout_ms_ + 999) / 1000);
  return false;
}

bool SqliteGateway::CommitRun() {
  run_ = false;
  if (sqlite3_get_autocommit(db_)) return true;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error_ = sqlite3_errmsg(db_);
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  run_lost_ = true;
  return false;
}

bool SqliteGateway::Run(std::string_view sql, const char** tail) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, tail);
  const Statement statement(raw);
  if (rc != SQLITE_OK) return false;
  if (!raw) return true;  // only blanks, comments or a stray ';'
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
  }
  return step == SQLITE_DONE;
}

sqlite3_stmt* SqliteGateway::BoundInsert(std::string_view head,
                                         const std::vector<SqlLiteral>& row) {
  const size_t arity = row.size();
  std::string key(head);
  key += '\0';
  for (size_t i = 0; i < arity; ++i) key += static_cast<char>(row[i].kind);
  const auto found = inserts_.find(key);
  if (found != inserts_.end()) return found->second.get();

  std::string sql = MapHostNames(head, SqlDialect::kSqlite);
  sql += "values (";
  for (size_t i = 0; i < arity; ++i) {
    if (i > 0) sql += ',';
    const std::string slot = "?" + std::to_string(i + 1);
    switch (row[i].kind) {
      case SqlLiteral::Kind::kNull:
        sql += "NULL";
        break;
      // SQLite's own conversion of the written number, so the value is the literal's to the bit.
      case SqlLiteral::Kind::kReal:
        sql += "CAST(" + slot + " AS REAL)";
        break;
      default:
        sql += slot;
    }
  }
  sql += ')';
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  return inserts_.emplace(std::move(key), Statement(raw)).first->second.get();
}

bool SqliteGateway::InsertRow(const LiteralInsert& insert) {
  sqlite3_stmt* statement = BoundInsert(insert.head, insert.values);
  if (!statement) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  std::string text;
  for (size_t i = 0; i < insert.values.size(); ++i) {
    const SqlLiteral& value = insert.values[i];
    const int slot = static_cast<int>(i + 1);
    switch (value.kind) {
      case SqlLiteral::Kind::kNull:
        break;
      case SqlLiteral::Kind::kInteger:
        sqlite3_bind_int64(statement, slot, std::stoll(std::string(value.text)));
        break;
      case SqlLiteral::Kind::kText:
        text = UnquotedText(value.text);
        sqlite3_bind_text(statement, slot, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        break;
      case SqlLiteral::Kind::kReal:
        sqlite3_bind_text(statement, slot, value.text.data(), static_cast<int>(value.text.size()),
                          SQLITE_TRANSIENT);
        break;
    }
  }
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  if (!done) error_ = sqlite3_errmsg(db_);
  sqlite3_reset(statement);
  return done;
}

bool SqliteGateway::RunStatements(std::string_view statements) {
  // Literal inserts, the bulk of every import, are bound into cached statements: SQLite need
  // not parse their values again. The first statement of another kind sends the rest of the
  // text through the host-name mapping and on to SQLite statement by statement.
  std::string mapped;
  std::string_view text = statements;
  bool is_mapped = false;
  size_t next = 0;
  while (next < text.size()) {
    if (const auto insert = ParseLiteralInsert(text, next)) {
      if (!InsertRow(*insert)) return false;
      next = insert->end;
      continue;
    }
    if (!is_mapped) {
      mapped = MapHostNames(text.substr(next), SqlDialect::kSqlite);
      text = mapped;
      next = 0;
      is_mapped = true;
    }
    const char* tail = nullptr;
    if (!Run(text.substr(next), &tail)) {
      error_ = sqlite3_errmsg(db_);
      return false;
    }
    next = static_cast<size_t>(tail - text.data());
  }
  return true;
}

bool SqliteGateway::execute(std::string_view statements) {
  // Outside a run each text is a transaction of its own. Inside one, each text is a savepoint
  // of the run's transaction: still all or nothing, but one commit for the whole run.
  const bool in_run = run_;
  // BeginRun opened the run's transaction: when it is gone, SQLite ended it (a full disk, say)
  // and the run's earlier rows went with it. Later writes would be kept without them, and the
  // run would seem to have written what it did not.
  if (in_run && sqlite3_get_autocommit(db_)) run_lost_ = true;
  if (in_run && run_lost_) {
    error_ = "the database ended the run's transaction; none of its rows were kept";
    return false;
  }
  const char* open = in_run ? "SAVEPOINT zelkor_execute" : "BEGIN IMMEDIATE";
  if (sqlite3_exec(db_, open, nullptr, nullptr, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  if (RunStatements(statements)) {
    const char* close = in_run ? "RELEASE zelkor_execute" : "COMMIT";
    if (sqlite3_exec(db_, close, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error_ = sqlite3_errmsg(db_);
  }
  // Some errors (a full disk, say) end the whole transaction in SQLite; undo only what is left.
  if (!sqlite3_get_autocommit(db_)) {
    sqlite3_exec(db_, in_run ? "ROLLBACK TO zelkor_execute; RELEASE zelkor_execute" : "ROLLBACK",
                 nullptr, nullptr, nullptr);
  } else if (in_run) {
    run_lost_ = true;
  }
  return false;
}

RecordSet SqliteGateway::Query(std::string_view query, size_t max_rows) {
  // The host asks the same queries over and over with other texts in them (a day, a currency
  // code): those are answered from a statement SQLite parsed once.
  if (const auto literal_query = ParseLiteralQuery(query)) {
    if (auto result = BoundQuery(query, *literal_query, max_rows)) return std::move(*result);
  }
  return TextQuery(query, max_rows);
}

RecordSet SqliteGateway::TextQuery(std::string_view query, size_t max_rows) {
  const std::string sql = MapHostNames(query, SqlDialect::kSqlite);
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  const Statement statement(raw);
  if (rc != SQLITE_OK || !raw) {
    error_ = rc != SQLITE_OK ? sqlite3_errmsg(db_) : "the query holds no statement";
    throw Failure(codes::kDatabase, error_);
  }
  RecordSet result;
  if (!ReadRows(raw, max_rows, result)) {
    error_ = sqlite3_errmsg(db_);
    throw Failure(codes::kDatabase, error_);
  }
  return result;
}

std::optional<RecordSet> SqliteGateway::BoundQuery(std::string_view query,
                                                   const LiteralQuery& literal_query,
                                                   size_t max_rows) {
  // A text too long for SQLite would pass as its shorter skeleton.
  if (query.size() > static_cast<size_t>(sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, -1)))
    return std::nullopt;
  CachedQuery* cached = FindOrPrepare(literal_query.skeleton);
  if (!cached) return std::nullopt;
  sqlite3_stmt* statement = cached->statement.get();
  const std::vector<std::string_view>& texts = literal_query.texts;
  if (sqlite3_bind_parameter_count(statement) != static_cast<int>(texts.size()))
    return std::nullopt;
  RecordSet result;
  {
    const ResetOnExit reset(statement);
    for (size_t i = 0; i < texts.size(); ++i) {
      // SQLITE_STATIC: the texts are views into the query, which outlives this call, and the
      // bindings are cleared before it returns. A text over SQLite's length limit fails here
      // as its literal fails in the text.
      if (sqlite3_bind_text(statement, static_cast<int>(i + 1), texts[i].data(),
                            static_cast<int>(texts[i].size()), SQLITE_STATIC) != SQLITE_OK) {
        return std::nullopt;
      }
    }
    if (!ReadRows(statement, max_rows, result)) return std::nullopt;
  }
  // SQLite prepared the statement again while stepping (the schema changed, or a bound LIKE
  // pattern may use an index): the plan may now rest on an index the literals would pick.
  const int reprepares = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (reprepares != cached->reprepares) {
    if (IndexesMatchLiterals()) {
      queries_.clear();
      return std::nullopt;
    }
    cached->reprepares = reprepares;
  }
  return result;
}

SqliteGateway::CachedQuery* SqliteGateway::FindOrPrepare(const std::string& skeleton) {
  const auto found = queries_.find(skeleton);
  if (found != queries_.end()) return &found->second;
  if (IndexesMatchLiterals()) return nullptr;
  const std::string sql = MapHostNames(skeleton, SqlDialect::kSqlite);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &raw, nullptr) != SQLITE_OK ||
      !raw) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  if (queries_.size() >= kMaxCachedQueries) queries_.clear();
  return &queries_.emplace(skeleton, CachedQuery{Statement(raw), 0}).first->second;
}

bool SqliteGateway::IndexesMatchLiterals() {
  // cid -2 is a key column that is an expression. A quote in the index's text is a literal or
  // a quoted name ("b" may stand for the text 'b'); both count.
  static constexpr const char* kCheck =
      "select 1 from sqlite_schema as s, pragma_index_xinfo(s.name, 'main') as x"
      " where s.type = 'index' and x.cid = -2 and (s.sql like '%''%' or s.sql like '%\"%')"
      " union all"
      " select 1 from sqlite_temp_schema as s, pragma_index_xinfo(s.name, 'temp') as x"
      " where s.type = 'index' and x.cid = -2 and (s.sql like '%''%' or s.sql like '%\"%')";
  if (!index_check_) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v3(db_, kCheck, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    index_check_.reset(raw);
    if (!raw) return true;
  }
  const ResetOnExit reset(index_check_.get());
  return sqlite3_step(index_check_.get()) != SQLITE_DONE;
}

HostValue SqliteGateway::getsql(std::string_view query, std::string_view field,
                                const HostValue& def) {
  return Query(query, 1).FirstRowField(field, def);
}

bool SqliteGateway::RunSql(std::string_view query, std::string_view name) {
  RecordSet result;
  try {
    result = Query(query);
  } catch (const Failure&) {
    return false;
  }
  record_sets_.Open(name, std::move(result));
  return true;
}

int32_t SqliteGateway::Count(std::string_view name) {
  return static_cast<int32_t>(record_sets_.Find(name).rows.size());
}

HostValue SqliteGateway::getfield(std::string_view field, std::string_view name,
                                  const HostValue& def) {
  return record_sets_.Find(name).FirstRowField(field, def);
}

std::string SqliteGateway::getString(std::string_view name, char column_separator,
                                     char row_separator) {
  return record_sets_.Text(name, column_separator, row_separator, regional_);
}

void SqliteGateway::CloseRS(std::string_view name) { record_sets_.Close(name); }

void SqliteGateway::EnsureSchema() {
  // SQLite keeps any text in a date column, and a vdato that is no year-month-day date would
  // sort among the dates and stand as the newest day; the CHECK refuses it whoever writes it.
  // A time of day may follow the date; '+0 days' makes date() normalise, so 2021-02-30 fails.
  static constexpr const char* kSchema =
      "CREATE TABLE IF NOT EXISTS valuta_dag (vdato TEXT NOT NULL"
      " CHECK (date(vdato, '+0 days') IS substr(vdato, 1, 10)),"
      " kurs NUMERIC NOT NULL, kode TEXT NOT NULL, faktor NUMERIC NOT NULL,"
      " UNIQUE (vdato, kode));"
      "CREATE TABLE IF NOT EXISTS valuta (id INTEGER PRIMARY KEY, kode TEXT, eurokurs NUMERIC,"
      " eurokjopskurs NUMERIC, eurokalkkurs NUMERIC, omregningsenhet NUMERIC,"
      " sist_oppdatert TEXT, gyldig_fra_dato TEXT, gyldig_til_dato TEXT, LandKode TEXT,"
      " Beskrivelse TEXT);"
      "CREATE TABLE IF NOT EXISTS Landkoder (valutakode TEXT, landkode TEXT, valuta TEXT);"
      "CREATE INDEX IF NOT EXISTS Landkoder_valutakode ON Landkoder (valutakode);";
  if (!execute(kSchema)) throw Failure(codes::kDatabase, "cannot create the tables: " + error_);
  // The newest day of each currency, asked at the start of every run, reads this index instead
  // of sorting the whole table. Only a help: a host's own table may be shaped otherwise.
  const std::string error = error_;
  if (!execute("CREATE INDEX IF NOT EXISTS valuta_dag_kode_vdato ON valuta_dag (kode, vdato)"))
    error_ = error;
}

}  // namespace zelkor
