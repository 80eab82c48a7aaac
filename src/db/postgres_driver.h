#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/host/sql_statement.h"
#include "db/database_access.h"
#include "db/database_driver.h"
#include "db/postgres_connection_text.h"
#include "db/record_sets.h"

struct pg_conn;
struct pg_result;

namespace zelkor {

// A session on a PostgreSQL server through libpq. The host's tables are tables of the schemas
// c and m (c.valuta_dag). Statements are prepared once a shape in each session, their arguments
// bound; texts go as they are. Every answer is waited for until a deadline; a connection that
// failed or was given up is made again, with its session, before the next call. Each call is
// one transaction (the dialect commits each execute, lazily during a run); the overlap lock is
// a session advisory lock, which a new session after a lost connection takes again, failing
// when another session took it meanwhile.
class PostgresDriver final : public DatabaseDriver {
 public:
  // conninfo is a postgresql:// URL or a libpq "key=value" text; the password comes from it,
  // PGPASSWORD or ~/.pgpass. The session is set up with client encoding, DateStyle for the
  // host's date order ("dmy", "mdy", "ymd", any case; another text means dmy, as for the
  // literals themselves), the statement timeout, read-only when asked. Throws Failure for
  // "ydm", which the server cannot read, before connecting, and (kDatabase) when the
  // connection fails.
  PostgresDriver(std::string conninfo, std::string_view date_order, DatabaseSettings settings = {});
  ~PostgresDriver() override;

  const Dialect& dialect() const override { return DialectOf(ServerKind::kPostgres); }
  DbStatus Fetch(std::string_view query, RecordSet* rows, size_t max_rows) override;
  DbStatus Fetch(const SqlStatement& query, RecordSet* rows, size_t max_rows) override;
  DbStatus Run(std::string_view statements) override;
  // One round trip, one implicit transaction: a refused statement undoes the batch. A run of
  // inserts goes as one insert of its rows: the server took a pipeline of a hundred single
  // inserts in about twice the time of the one insert (bench/RESULTS.md).
  DbStatus Run(const SqlBatch& statements) override;
  DbStatus Begin() override { return {}; }
  DbStatus End(bool) override { return {}; }
  bool Connected() const override;

 private:
  struct ResultClearer {
    void operator()(pg_result* result) const;
  };
  using Result = std::unique_ptr<pg_result, ResultClearer>;
  struct ConnectionCloser {
    void operator()(pg_conn* conn) const;
  };
  using Clock = std::chrono::steady_clock;

  // Runs sql, which may hold several statements, as one simple query; *rows, when given,
  // receives the last statement's result when done.
  DbStatus RunText(const std::string& sql, RecordSet* rows);
  // Runs the statements in one implicit transaction, all or nothing, each shape prepared once in
  // the session and its arguments bound as texts of unspecified type, which the server reads as
  // it reads the literals. *rows, when given, receives the last statement's result.
  DbStatus RunStatements(std::span<const SqlStatement> statements, RecordSet* rows);
  void Connect();
  // Sets the session up on a new connection (after a lost one, the run's lock taken again);
  // kLost with the reason when it cannot be.
  DbStatus StartSession();
  // Makes the connection again when it failed or was given up; kLost with the reason.
  DbStatus EnsureConnected();
  // Until a result can be read without blocking, sending what libpq holds meanwhile; false when
  // the connection failed or (*timed_out) the deadline passed, and the session is given up.
  bool AwaitResult(Clock::time_point deadline, bool* timed_out);
  Clock::time_point Deadline() const;
  // Sends sql and waits for its last result until the deadline. Null when the connection
  // failed, or (*timed_out) when the server did not answer in time.
  Result Exec(const std::string& sql, bool* timed_out);
  // The statements in pipeline mode up to a sync, and their results; the first error's result
  // or the last statement's.
  Result ExecPipeline(std::span<const SqlStatement> statements, bool* timed_out);
  // The outcome of an answer, as RunText and RunStatements give it.
  DbStatus OutcomeOf(Result answer, bool timed_out, RecordSet* rows);
  // A result's column names and all its rows.
  static RecordSet RowsOf(const pg_result* result);
  // How long a statement's answer is waited for: the statement timeout, then the connect
  // timeout for the server's own report of it. 0: no limit.
  long AnswerLimitSeconds() const;
  std::string NoAnswerError() const;
  // what, the redacted connection text and libpq's reason, any password in it masked.
  std::string ConnectionError(std::string_view what) const;

  DatabaseSettings settings_;
  std::string redacted_;
  ConnectionParameters parameters_;
  std::string date_style_;  // the session statements of the date order
  std::unique_ptr<pg_conn, ConnectionCloser> conn_;
  bool given_up_ = false;  // the server did not answer: the connection is made again
  // The statements this session prepared, by shape, and their names.
  std::unordered_map<std::string, std::string> prepared_;
  int64_t statement_names_ = 0;  // names given so far: none is given twice
};

}  // namespace zelkor
