#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/sql_statement.h"

namespace zelkor {

// The servers whose SQL the command writes differently: the embedded SQLite and libpq's
// PostgreSQL are two of them, and an ODBC connection is told one by its driver's DBMS name.
enum class ServerKind { kMariaDb, kPostgres, kSqlite, kSqlServer, kOther };

ServerKind ServerOfDbmsName(std::string_view dbms_name);

// A piece of schema: "c" or "c.valuta_dag" (the table name in lower case), the statements that
// create it, each run on its own, and those that only help (an index on a host's own table),
// whose failure is passed over.
struct SchemaPart {
  std::string name;
  std::vector<std::string> creates;
  std::vector<std::string> helps = {};
};

// What serializes runs on a server: nothing, a named lock of the session, or (SQLite) the run's
// write transaction, begun before the run reads.
enum class RunLock { kNone, kNamed, kWriteTransaction };

// What one server does differently, as data: the command's code is the same for all.
struct Dialect {
  ServerKind server;
  // How the server holds the host's tables: MariaDB/MySQL in databases and PostgreSQL in
  // schemas c and m ("c.valuta_dag"), SQLite all in the one file ("valuta_dag"), SQL Server,
  // Sybase and any other server as the host names them.
  TableNaming naming = TableNaming::kHost;
  // The lists which of the schemas (databases) c and m and the tables valuta_dag, valuta and
  // Landkoder exist, one row each: (schema, table) with table null for a schema. Empty where
  // nothing is read, every create then being "if not exists".
  std::string catalog;
  std::vector<SchemaPart> schema;  // empty: the command does not know the server's SQL
  RunLock run_lock = RunLock::kNone;
  // The named overlap lock: take_lock before its wait in seconds (lock_wait_scale of them, or
  // none where the lock is only tried and asked again), after it lock_tail; it answers one row
  // whose first value is 1 when the lock was had.
  std::string take_lock, take_lock_tail;
  long lock_wait_scale = 0;
  std::string release_lock;
  // Opens a write transaction, which waits for the file's lock (SQLite's "begin immediate"):
  // each execute's transaction and the run's, whose transaction is then its overlap lock. With
  // it the statements that end such a transaction; the session commits every other statement
  // on its own. Empty where the session's transaction opens with the first statement and the
  // driver ends it.
  std::string begin_write, commit_write, rollback_write;
  // How long the session waits for another connection's lock (SQLite's busy timeout): before
  // the wait in milliseconds. The run's write transaction is tried with no wait, again and
  // again up to the lock timeout, and the wait set back after it. Empty where nothing waits so.
  std::string lock_wait;
  // Texts in a driver's reason that tell a lock held by another connection, where the driver
  // gives no code for it (SQLite through ODBC).
  std::vector<std::string> busy_markers;
  // Each execute of a run commits on its own (a server that keeps each savepoint's lock until
  // the transaction ends), rather than being a savepoint of the run's transaction.
  bool commit_each_execute = false;
  // Where each execute commits: the statement that lets those commits go without waiting for
  // the disk during a run, and the one that makes the run's last commit wait for all of it
  // (with a transaction id, so that there is a commit record to write).
  std::string run_commits_lazily;
  std::vector<std::string> last_commit_waits;
  // A statement that creates a table or database commits the session's transaction before and
  // after it (MariaDB, MySQL): such a create ends any savepoint the run holds, so it runs
  // between the run's transactions instead.
  bool ddl_commits_itself = false;
  // A refused single statement is undone by the server alone: it needs no savepoint.
  bool statement_undoes_itself = false;
  // Answers 1 while the session is in a transaction, where a refused statement may have ended
  // it (statement_undoes_itself).
  std::string in_transaction;
  // Savepoint statements; an empty release where the server keeps a savepoint until the end.
  std::string savepoint = "savepoint zelkor_execute";
  std::string release_savepoint = "release savepoint zelkor_execute";
  std::string rollback_to_savepoint = "rollback to savepoint zelkor_execute";
  std::string read_only_session;  // makes the session's transactions read-only
  size_t max_markers;             // parameters one statement may hold
  // The type the command's queries cast an exact number to for floating arithmetic.
  std::string real_type = "double precision";
  // Where a seek finds each currency's newest day faster than the grouping query: a query
  // whose value "it" is 1 when the index the seek needs is there, and the seek, which answers
  // the grouping query's rows. Empty where the grouping query is asked.
  std::string newest_days_indexed, newest_days_seek;
};

const Dialect& DialectOf(ServerKind server);

// The statement that takes the overlap lock, waiting up to timeout_s where the server waits.
std::string TakeLockStatement(const Dialect& dialect, long timeout_s);

// Statements that set up each session for the host's date order ("dmy", "mdy", "ymd", any
// case; another text reads as dmy) on the server. Throws Failure (kInvalidArg) for an order the
// server cannot read.
std::vector<std::string> SessionStatements(ServerKind server, std::string_view date_order);

// The statement that sets the session's wait for other connections' locks to timeout_s
// seconds; empty where the dialect has none.
std::string LockWaitStatement(const Dialect& dialect, long timeout_s);

}  // namespace zelkor
