#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/host/sql_statement.h"
#include "db/command_database.h"
#include "db/database_access.h"
#include "db/postgres_connection_text.h"

struct pg_conn;
struct pg_result;

namespace zelkor {

// One connection to the server and its session: every answer waited for until a deadline, a
// connection that failed or was given up made again (and the session set up again) before the
// next call, statements prepared once a shape in each session.
class PostgresSession {
 public:
  struct ResultClearer {
    void operator()(pg_result* result) const;
  };
  using Result = std::unique_ptr<pg_result, ResultClearer>;
  using Outcome = DbOutcome;

  // Connects and sets up the session: client encoding, DateStyle for the host's date order
  // ("dmy", "mdy", "ymd", any case; another text means dmy, as for the literals themselves),
  // the statement timeout, read-only when asked. Throws Failure for "ydm", which the server
  // cannot read, before connecting, and (kDatabase) when the connection fails.
  PostgresSession(std::string conninfo, std::string_view date_order, DatabaseSettings settings);
  ~PostgresSession();
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;

  // Runs sql, which may hold several statements, as one simple query; on kRefused and kLost,
  // *error holds the reason, and *result the last statement's result on kDone.
  Outcome Run(const std::string& sql, Result* result, std::string* error);
  // Runs the statements in one implicit transaction, all or nothing, each shape prepared once in
  // the session and its arguments bound as texts of unspecified type, which the server reads as
  // it reads the literals. *result, when given, receives the last statement's result.
  Outcome RunStatements(std::span<const SqlStatement> statements, Result* result,
                        std::string* error);
  // True while the session is in a transaction block, after a refused text that opened one.
  bool InTransaction() const;
  bool Connected() const;

  // While a run goes on, each session commits without waiting for the disk.
  void set_in_run(bool in_run) { in_run_ = in_run; }
  // Whether the session holds the overlap lock. A new session after a lost one asks for it
  // again, and fails when another session took it meanwhile.
  bool locked() const { return locked_; }
  void set_locked(bool locked) { locked_ = locked; }

  // The connection text as shown.
  const std::string& redacted() const { return redacted_; }

 private:
  struct ConnectionCloser {
    void operator()(pg_conn* conn) const;
  };
  using Clock = std::chrono::steady_clock;

  void Connect();
  bool Reconnect(std::string* error);
  bool StartSession(std::string* error);
  // Makes the connection again when it failed or was given up; false with the reason.
  bool EnsureConnected(std::string* error);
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
  // The outcome of an answer, as Run and RunStatements give it.
  Outcome OutcomeOf(Result answer, bool timed_out, Result* result, std::string* error);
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
  bool in_run_ = false;
  bool locked_ = false;
  // The statements this session prepared, by shape, and their names.
  std::unordered_map<std::string, std::string> prepared_;
  int64_t statement_names_ = 0;  // names given so far: none is given twice
};

}  // namespace zelkor
