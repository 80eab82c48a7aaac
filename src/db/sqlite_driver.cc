#include "db/sqlite_driver.h"

#include <sqlite3.h>

#include <cstdint>

#include "core/base/failure.h"

namespace zelkor {
namespace {

// Steps a prepared statement of db and keeps at most max_rows rows; refused with SQLite's reason.
DbStatus ReadRows(sqlite3* db, sqlite3_stmt* statement, size_t max_rows, RecordSet& result) {
  int step = max_rows > 0 ? sqlite3_step(statement) : SQLITE_DONE;
  // The names after the first step: a statement kept from before a change to the schema is
  // prepared again there, and may have other columns now.
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) result.columns.emplace_back(sqlite3_column_name(statement, i));
  while (step == SQLITE_ROW) {
    auto& row = result.rows.emplace_back();
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) row.push_back(SqliteColumnValue(statement, i));
    if (result.rows.size() >= max_rows) return {};
    step = sqlite3_step(statement);
  }
  if (step == SQLITE_DONE) return {};
  return {DbOutcome::kRefused, sqlite3_errmsg(db)};
}

// SQLite's memory statistics take one mutex of the whole process at every allocation: with
// several databases imported in threads at once, the threads would queue on it. Nothing reads
// the statistics. Only before SQLite's first use can they be turned off; afterwards (a program
// that used SQLite before) the call is refused and changes nothing.
void ConfigureSqliteOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_initialize() == SQLITE_OK;
  }();
  (void)configured;
}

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

SqliteDriver::SqliteDriver(const std::string& path, DatabaseAccess access, long lock_timeout_ms)
    : DatabaseDriver("", (lock_timeout_ms + 999) / 1000), statements_(nullptr) {
  ConfigureSqliteOnce();
  const bool read_only = access == DatabaseAccess::kReadOnly;
  // One thread uses a connection: SQLite need not lock its mutex around every call.
  const int rc = sqlite3_open_v2(
      path.c_str(), &db_,
      SQLITE_OPEN_NOMUTEX |
          (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
      nullptr);
  // The busy wait comes before the first statement: switching to WAL needs the file to itself
  // for a moment, and another run may be writing it just then.
  if (db_) sqlite3_busy_timeout(db_, static_cast<int>(lock_timeout_ms));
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
  statements_ = SqliteStatements(db_);
  // Pages are read where the file is mapped rather than copied into the page cache: a scan of
  // the rate table's index (the newest day per currency) then costs no fresh memory. Temporary
  // storage stays in memory: above all the journal of each execute's savepoint, which SQLite
  // would otherwise write to a temporary file once it passes 64 KiB (a Norwegian import wrote
  // six times as much there as into the database).
  sqlite3_exec(db_, "PRAGMA mmap_size=268435456; PRAGMA temp_store=MEMORY", nullptr, nullptr,
               nullptr);
}

SqliteDriver::~SqliteDriver() {
  statements_.Clear();  // statements go before the connection
  sqlite3_close_v2(db_);
}

DbStatus SqliteDriver::StatusOf(int rc) const {
  if (rc == SQLITE_OK) return {};
  const int primary = rc & 0xff;
  const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  return {busy ? DbOutcome::kBusy : DbOutcome::kRefused, sqlite3_errmsg(db_)};
}

DbStatus SqliteDriver::Begin() {
  return StatusOf(statements_.RunFixed(dialect().begin_write.c_str()));
}

DbStatus SqliteDriver::End(bool commit) {
  if (sqlite3_get_autocommit(db_)) return {};
  if (!commit) {
    sqlite3_exec(db_, dialect().rollback_write.c_str(), nullptr, nullptr, nullptr);
    return {};
  }
  return StatusOf(statements_.RunFixed(dialect().commit_write.c_str()));
}

bool SqliteDriver::TransactionEnded() { return sqlite3_get_autocommit(db_) != 0; }

int SqliteDriver::RunFirst(std::string_view sql, const char** tail) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, tail);
  const SqliteStatement statement(raw);
  if (rc != SQLITE_OK || !raw) return rc;  // !raw: only blanks, comments or a stray ';'
  int step;
  while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
  }
  return step == SQLITE_DONE ? SQLITE_OK : step;
}

DbStatus SqliteDriver::Run(std::string_view statements) {
  // The savepoint statements frame each execute of a run, hundreds of times: prepared once.
  const Dialect& dialect = this->dialect();
  for (const std::string* fixed :
       {&dialect.savepoint, &dialect.release_savepoint, &dialect.rollback_to_savepoint}) {
    if (statements.data() != fixed->data()) continue;
    return StatusOf(statements_.RunFixed(fixed->c_str()));
  }
  const std::string_view text = statements;
  size_t next = 0;
  while (next < text.size()) {
    const char* tail = nullptr;
    if (const int rc = RunFirst(text.substr(next), &tail); rc != SQLITE_OK) return StatusOf(rc);
    const size_t after = static_cast<size_t>(tail - text.data());
    if (after == next) break;  // a NUL byte: SQLite reads no further
    next = after;
  }
  return {};
}

DbStatus SqliteDriver::RunStatements(std::span<const SqlStatement> rows) {
  sqlite3_stmt* bound = statements_.Bound(rows);
  if (!bound) {
    for (const SqlStatement& statement : rows) {
      if (DbStatus status = Run(statement.Text(dialect().naming)); !status.ok()) return status;
    }
    return {};
  }
  const ResetOnExit reset(bound);
  int step;
  while ((step = sqlite3_step(bound)) == SQLITE_ROW) {
  }
  return StatusOf(step == SQLITE_DONE ? SQLITE_OK : step);
}

DbStatus SqliteDriver::Run(const SqlBatch& statements) {
  const std::span<const SqlStatement> all = statements.statements();
  for (size_t i = 0; i < all.size();) {
    const size_t run = MergedRun(all, i, kMaxMergedRows);
    if (DbStatus status = RunStatements(all.subspan(i, run)); !status.ok()) return status;
    i += run;
  }
  return {};
}

DbStatus SqliteDriver::Fetch(std::string_view query, RecordSet* rows, size_t max_rows) {
  sqlite3_stmt* raw = nullptr;
  const int rc =
      sqlite3_prepare_v2(db_, query.data(), static_cast<int>(query.size()), &raw, nullptr);
  const SqliteStatement statement(raw);
  if (rc != SQLITE_OK) return {DbOutcome::kRefused, sqlite3_errmsg(db_)};
  if (!raw) return {DbOutcome::kRefused, "the query holds no statement"};
  return ReadRows(db_, raw, max_rows, *rows);
}

DbStatus SqliteDriver::Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) {
  sqlite3_stmt* bound = statements_.Bound(query);
  if (!bound) return Fetch(query.Text(dialect().naming), rows, max_rows);
  const ResetOnExit reset(bound);
  return ReadRows(db_, bound, max_rows, *rows);
}

CommandDatabase SqliteDatabase(const std::string& path, const Regional& regional,
                               DatabaseAccess access, long lock_timeout_ms, sqlite3** handle) {
  auto driver = std::make_unique<SqliteDriver>(path, access, lock_timeout_ms);
  if (handle) *handle = driver->handle();
  return CommandDatabase(std::move(driver), regional);
}

}  // namespace zelkor
