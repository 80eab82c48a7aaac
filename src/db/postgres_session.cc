#include "db/postgres_driver.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "core/base/failure.h"

namespace zelkor {
namespace {

// The statements of the host's date order, joined into one text.
std::string DateStyleFor(std::string_view date_order) {
  std::string sql;
  for (const std::string& statement : SessionStatements(ServerKind::kPostgres, date_order))
    sql += "; " + statement;
  return sql;
}

// Statements a session keeps prepared; past that it lets all go and starts again.
constexpr size_t kMaxPrepared = 64;

// The statement's SQL with a parameter in each argument's place, numbered from $1, and null
// written out, as its literal is.
std::string PreparedSql(const SqlStatement& statement, int* parameters) {
  std::string sql;
  *parameters = 0;
  statement.AppendMarked(
      sql, DialectOf(ServerKind::kPostgres).naming, [&](std::string& out, size_t i) {
        const bool null = statement.Argument(i).kind() == SqlArgument::Kind::kNull;
        out += null ? std::string("NULL") : '$' + std::to_string(++*parameters);
      });
  return sql;
}

// A value the server cannot read for its column fails as its literal does, with the place of
// the value in the text; bound, the server names its parameter instead ("$5"), which is no
// business of the host's.
std::string WithoutParameterContext(std::string message) {
  constexpr std::string_view kContext = " | CONTEXT:  unnamed portal parameter $";
  const size_t at = message.find(kContext);
  if (at == std::string::npos) return message;
  const size_t next = message.find(" | ", at + kContext.size());
  return message.erase(at, next == std::string::npos ? std::string::npos : next - at);
}

}  // namespace

void PostgresDriver::ConnectionCloser::operator()(pg_conn* conn) const { PQfinish(conn); }
void PostgresDriver::ResultClearer::operator()(pg_result* result) const { PQclear(result); }

PostgresDriver::PostgresDriver(std::string conninfo, std::string_view date_order,
                               DatabaseSettings settings)
    : DatabaseDriver(" the PostgreSQL database " + RedactedConnectionText(conninfo),
                     settings.lock_timeout_s),
      settings_(settings),
      redacted_(RedactedConnectionText(conninfo)),
      parameters_(ConnectParameters(conninfo, redacted_, settings.connect_timeout_s)),
      date_style_(DateStyleFor(date_order)) {
  Connect();
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    throw Failure(codes::kDatabase, ConnectionError("cannot connect to the PostgreSQL database"));
  }
  if (DbStatus session = StartSession(); !session.ok())
    throw Failure(codes::kDatabase, session.error);
}

PostgresDriver::~PostgresDriver() = default;

bool PostgresDriver::Connected() const { return conn_ && PQstatus(conn_.get()) == CONNECTION_OK; }

void PostgresDriver::Connect() {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : parameters_.pairs) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_.reset(PQconnectdbParams(keys.data(), values.data(), 0));
  if (!conn_) throw Failure(codes::kOutOfMemory, "Out of memory");
  // Notices such as "schema c already exists, skipping" are no business of the host's.
  PQsetNoticeProcessor(
      conn_.get(), [](void*, const char*) {}, nullptr);
}

std::string PostgresDriver::ConnectionError(std::string_view what) const {
  const std::string reason =
      WithoutPassword(OneLine(PQerrorMessage(conn_.get())), parameters_.password);
  return std::string(what) + " " + redacted_ + ": " + reason;
}

long PostgresDriver::AnswerLimitSeconds() const {
  if (settings_.statement_timeout_s <= 0) return 0;
  return settings_.statement_timeout_s + std::max(settings_.connect_timeout_s, 1L);
}

std::string PostgresDriver::NoAnswerError() const {
  return "the PostgreSQL database " + redacted_ + " did not answer within " +
         std::to_string(AnswerLimitSeconds()) + " s; the connection was given up";
}

DbStatus PostgresDriver::StartSession() {
  given_up_ = false;
  prepared_.clear();  // a new session has none of the old one's statements
  // Answers are waited for with a deadline, so nothing may block on a server that stopped
  // reading either.
  if (PQsetnonblocking(conn_.get(), 1) != 0)
    return {DbOutcome::kLost,
            ConnectionError("cannot set up the session on the PostgreSQL database")};
  std::string sql = "SET client_encoding TO 'UTF8'" + date_style_;
  if (settings_.statement_timeout_s > 0)
    sql += "; SET statement_timeout TO " + std::to_string(settings_.statement_timeout_s * 1000);
  if (run().open) (sql += "; ") += DialectOf(ServerKind::kPostgres).run_commits_lazily;
  // Set for the session, so that a new session after a lost connection is read-only as well.
  if (settings_.access == DatabaseAccess::kReadOnly)
    sql += "; SET default_transaction_read_only TO on";
  // The lock went with the lost session: the run goes on only if nobody took it meanwhile.
  const bool locked = run().locked;
  if (locked) (sql += "; ") += DialectOf(ServerKind::kPostgres).take_lock;
  bool timed_out = false;
  Result result = Exec(sql, &timed_out);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (!locked && status == PGRES_COMMAND_OK) return {};
  if (locked && status == PGRES_TUPLES_OK) {
    if (*PQgetvalue(result.get(), 0, 0) == '1') return {};
    return {DbOutcome::kLost,
            "lost the connection to the PostgreSQL database " + redacted_ +
                " and cannot take its overlap lock again: another session holds it"};
  }
  return {DbOutcome::kLost,
          timed_out ? NoAnswerError()
                    : ConnectionError("cannot set up the session on the PostgreSQL database")};
}

DbStatus PostgresDriver::EnsureConnected() {
  // A server that went away and came back: carry on with a new session.
  if (!given_up_ && PQstatus(conn_.get()) == CONNECTION_OK) return {};
  PQreset(conn_.get());
  if (PQstatus(conn_.get()) != CONNECTION_OK)
    return {DbOutcome::kLost, ConnectionError("lost the connection to the PostgreSQL database "
                                              "and cannot connect again")};
  return StartSession();
}

PostgresDriver::Clock::time_point PostgresDriver::Deadline() const {
  return Clock::now() + std::chrono::seconds(AnswerLimitSeconds());
}

bool PostgresDriver::AwaitResult(Clock::time_point deadline, bool* timed_out) {
  PGconn* conn = conn_.get();
  const long limit = AnswerLimitSeconds();
  while (true) {
    const int flushed = PQflush(conn);
    if (flushed < 0) break;
    if (flushed == 0 && !PQisBusy(conn)) return true;
    int wait_ms = -1;
    if (limit > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        *timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
    pollfd socket{PQsocket(conn), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
    const int events = poll(&socket, 1, wait_ms);
    if (events < 0 && errno != EINTR) break;
    if (events > 0 && (socket.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(conn))
      break;
  }
  // The session is in the middle of a statement it may never finish: start a new one.
  given_up_ = true;
  return false;
}

PostgresDriver::Result PostgresDriver::Exec(const std::string& sql, bool* timed_out) {
  *timed_out = false;
  PGconn* conn = conn_.get();
  if (!PQsendQuery(conn, sql.c_str())) return nullptr;
  const Clock::time_point deadline = Deadline();
  Result last;
  while (true) {
    if (!AwaitResult(deadline, timed_out)) return nullptr;
    Result next(PQgetResult(conn));
    if (!next) return last;
    const ExecStatusType status = PQresultStatus(next.get());
    // As PQexec: the last result stands for the text, and an error ends it.
    if (!last || PQresultStatus(last.get()) != PGRES_FATAL_ERROR) last = std::move(next);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      given_up_ = true;  // a COPY waits for data the driver never sends
      return last;
    }
  }
}

PostgresDriver::Result PostgresDriver::ExecPipeline(std::span<const SqlStatement> statements,
                                                    bool* timed_out) {
  *timed_out = false;
  PGconn* conn = conn_.get();
  std::vector<std::string> keys;
  keys.reserve(statements.size());
  size_t unknown = 0;  // shapes new to the session, counted once for each statement
  for (const SqlStatement& statement : statements) {
    keys.push_back(statement.ShapeKey());
    if (!prepared_.contains(keys.back())) ++unknown;
  }
  if (unknown > 0 && prepared_.size() + unknown > kMaxPrepared) {
    Result cleared = Exec("DEALLOCATE ALL", timed_out);
    if (!cleared || PQresultStatus(cleared.get()) != PGRES_COMMAND_OK) return cleared;
    prepared_.clear();
  }
  if (!PQenterPipelineMode(conn)) return nullptr;
  // What each command of the pipeline is: a statement's preparation, with its shape and name,
  // or its execution (no shape).
  std::vector<std::pair<std::string, std::string>> commands;
  std::unordered_map<std::string, std::string> preparing;
  std::vector<const char*> values;
  bool sent = true;
  for (size_t k = 0; k < statements.size(); ++k) {
    const SqlStatement& statement = statements[k];
    std::string name;
    if (const auto known = prepared_.find(keys[k]); known != prepared_.end()) {
      name = known->second;
    } else if (const auto pending = preparing.find(keys[k]); pending != preparing.end()) {
      name = pending->second;
    } else {
      name = "zelkor_" + std::to_string(++statement_names_);
      int parameters = 0;
      const std::string sql = PreparedSql(statement, &parameters);
      sent = sent && PQsendPrepare(conn, name.c_str(), sql.c_str(), parameters, nullptr);
      preparing.emplace(keys[k], name);
      commands.emplace_back(keys[k], name);
    }
    values.clear();
    for (size_t i = 0; i < statement.ArgumentCount(); ++i) {
      const SqlArgument& argument = statement.Argument(i);
      if (argument.kind() != SqlArgument::Kind::kNull) values.push_back(argument.text().c_str());
    }
    sent = sent && PQsendQueryPrepared(conn, name.c_str(), static_cast<int>(values.size()),
                                       values.data(), nullptr, nullptr, 0);
    commands.emplace_back();
  }
  sent = sent && PQpipelineSync(conn);
  if (!sent) {
    given_up_ = true;  // the pipeline is half sent: the session starts again
    return nullptr;
  }

  const Clock::time_point deadline = Deadline();
  Result first_error;
  Result last;
  size_t command = 0;  // whose results come now
  while (true) {
    if (!AwaitResult(deadline, timed_out)) return nullptr;
    Result next(PQgetResult(conn));
    if (!next) {  // the end of a command's results
      ++command;
      continue;
    }
    const ExecStatusType status = PQresultStatus(next.get());
    if (status == PGRES_PIPELINE_SYNC) break;
    const bool preparation = command < commands.size() && !commands[command].first.empty();
    // A statement is known prepared once the server says so.
    if (preparation && status == PGRES_COMMAND_OK) prepared_.insert(commands[command]);
    if (status == PGRES_FATAL_ERROR) {
      if (!first_error) first_error = std::move(next);
    } else if (!preparation && status != PGRES_PIPELINE_ABORTED) {
      last = std::move(next);
    }
    if (PQstatus(conn) != CONNECTION_OK) {
      given_up_ = true;
      return first_error;
    }
  }
  PQexitPipelineMode(conn);
  return first_error ? std::move(first_error) : std::move(last);
}

DbStatus PostgresDriver::OutcomeOf(Result answer, bool timed_out, RecordSet* rows) {
  if (timed_out) return {DbOutcome::kLost, NoAnswerError()};
  const ExecStatusType status = answer ? PQresultStatus(answer.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
    if (rows) *rows = RowsOf(answer.get());
    return {};
  }
  if (PQstatus(conn_.get()) != CONNECTION_OK || given_up_)
    return {DbOutcome::kLost, ConnectionError("lost the connection to the PostgreSQL database")};
  return {DbOutcome::kRefused,
          WithoutParameterContext(
              OneLine(answer ? PQresultErrorMessage(answer.get()) : PQerrorMessage(conn_.get())))};
}

DbStatus PostgresDriver::RunText(const std::string& sql, RecordSet* rows) {
  if (DbStatus connected = EnsureConnected(); !connected.ok()) return connected;
  bool timed_out = false;
  Result answer = Exec(sql, &timed_out);
  return OutcomeOf(std::move(answer), timed_out, rows);
}

DbStatus PostgresDriver::RunStatements(std::span<const SqlStatement> statements, RecordSet* rows) {
  if (DbStatus connected = EnsureConnected(); !connected.ok()) return connected;
  if (statements.empty()) return {};
  bool timed_out = false;
  Result answer = ExecPipeline(statements, &timed_out);
  return OutcomeOf(std::move(answer), timed_out, rows);
}

}  // namespace zelkor
