#include "db/odbc_gateway.h"

#include <functional>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "db/odbc_diagnostics.h"
#include "db/odbc_results.h"
#include "db/odbc_statements.h"

namespace zelkor {
namespace {

std::string DbmsName(const OdbcHandle& dbc) {
  SQLWCHAR name[128] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(OdbcLibrary::Get().GetInfo(dbc.get(), SQL_DBMS_NAME, name, sizeof name, &length)))
    return "";
  return FromOdbcText(name, std::min<size_t>(length / sizeof(SQLWCHAR), 127));
}

// SQLite's driver waits for a locked file its Timeout= (100 s unless the text says), and then
// SQLite's own busy timeout again. A short first wait leaves the bound to the busy timeout, and
// lets the overlap lock be tried again and again until the lock timeout.
constexpr long kSqliteDriverWaitMs = 100;

// The driver's options the command sets from its own settings where the text does not give
// them, as ";key=value...": empty when the connection has them all.
std::string MissingOptions(ServerKind server, std::string_view connection,
                           const OdbcSettings& settings) {
  std::vector<std::pair<std::string, long>> options;
  switch (server) {
    case ServerKind::kSqlite:
      options = {{"Timeout", kSqliteDriverWaitMs}};
      break;
    case ServerKind::kMariaDb: {
      // MariaDB's driver bounds the greeting and each read and write of the connection only
      // by these; a stopped server would hold the run for ever. A statement may run, or wait
      // for the overlap lock, as long as the command allows, and the answer may take the
      // connect timeout after that.
      const long answer = std::max(settings.statement_timeout_s, settings.lock_timeout_s) +
                          settings.connect_timeout_s;
      options = {{"CONN_TIMEOUT", settings.connect_timeout_s},
                 {"READ_TIMEOUT", answer},
                 {"WRITE_TIMEOUT", answer}};
      break;
    }
    default:
      break;
  }
  std::string more;
  for (const auto& [key, value] : options) {
    if (!OdbcValue(connection, key)) more += ";" + key + "=" + std::to_string(value);
  }
  return more;
}

// The driver the data source named dsn is defined with (its description in odbcinst.ini), from
// the user and system data sources the driver manager lists; empty when it lists no such name.
std::string DataSourceDriver(const OdbcHandle& env, std::string_view dsn) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  const std::string wanted = AsciiLower(dsn);
  // Read up to the terminator: a name cut short by the buffer matches nothing.
  auto text = [](const SQLWCHAR* chars) {
    size_t length = 0;
    while (chars[length] != 0) ++length;
    return FromOdbcText(chars, length);
  };
  SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
  SQLWCHAR driver[256] = {};
  SQLSMALLINT name_length = 0, driver_length = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
       Succeeded(odbc.DataSources(env.get(), direction, name, SQL_MAX_DSN_LENGTH + 1, &name_length,
                                  driver, 256, &driver_length));
       direction = SQL_FETCH_NEXT) {
    if (AsciiLower(text(name)) == wanted) return text(driver);
  }
  return "";
}

}  // namespace

OdbcGateway::OdbcGateway(std::string connection, const Regional& regional,
                         std::string_view date_order, OdbcSettings settings)
    : CommandDatabase(regional),
      connection_(std::move(connection)),
      shown_("odbc:" + RedactedOdbcText(connection_)),
      password_(OdbcPassword(connection_)),
      settings_(settings) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  env_ = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (!env_ || !Succeeded(odbc.SetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION,
                                          AttributeValue(SQL_OV_ODBC3), 0)))
    throw Failure(codes::kDatabase, "the ODBC driver manager cannot start an environment");
  // The driver's name tells the server before the connection does: a data source's is looked
  // up, since a stopped server would hold a login without the driver's own timeouts. Where
  // neither tells, the options follow once the server is known.
  std::optional<std::string> driver = OdbcValue(connection_, "driver");
  if (!driver) {
    if (const std::optional<std::string> dsn = OdbcValue(connection_, "dsn"))
      driver = DataSourceDriver(env_, *dsn);
  }
  std::string text = connection_;
  text += MissingOptions(ServerOfDbmsName(driver.value_or("")), connection_, settings_);
  Connect(text);
  server_ = ServerOfDbmsName(DbmsName(dbc_));
  dialect_ = &DialectOf(server_);
  if (const std::string more = MissingOptions(server_, text, settings_); !more.empty()) {
    dbc_.Reset();
    Connect(text + more);
  }
  // SQLite's driver takes and gives UTF-8 through the 8-bit calls only; the driver manager
  // would narrow the 16-bit ones character by character.
  narrow_ = server_ == ServerKind::kSqlite;
  prepared_.emplace(dbc_, server_, narrow_, settings_.statement_timeout_s);
  // The run's rows are committed together; every other write commits at its execute.
  odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, AttributeValue(SQL_AUTOCOMMIT_OFF), 0);
  std::vector<std::string> setup = SessionStatements(server_, date_order);
  if (settings_.access == DatabaseAccess::kReadOnly) {
    odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_ACCESS_MODE, AttributeValue(SQL_MODE_READ_ONLY), 0);
    if (!dialect_->read_only_session.empty()) setup.push_back(dialect_->read_only_session);
  }
  // Every wait for the file's locks is bounded by the lock timeout, as on the embedded SQLite.
  if (server_ == ServerKind::kSqlite) setup.push_back(SqliteBusyTimeout(settings_.lock_timeout_s));
  for (const std::string& statement : setup) {
    if (Run(statement, nullptr, settings_.statement_timeout_s) != Outcome::kDone)
      throw Failure(codes::kDatabase, Named("cannot set up the session on") + ": " + error_);
  }
  EndTransaction(true);
}

void OdbcGateway::Connect(const std::string& connection) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  dbc_ = OdbcHandle(SQL_HANDLE_DBC, env_.get());
  if (!dbc_) throw Failure(codes::kDatabase, "the ODBC driver manager cannot make a connection");
  odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      AttributeValue(settings_.connect_timeout_s), 0);
  odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_TIMEOUT,
                      AttributeValue(settings_.connect_timeout_s), 0);
  std::basic_string<SQLWCHAR> text = ToOdbcText(connection);
  const SQLRETURN rc =
      odbc.DriverConnect(dbc_.get(), nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()),
                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  std::fill(text.begin(), text.end(), 0);
  if (!Succeeded(rc)) {
    std::string sqlstate;
    const std::string reason = OdbcDiagnostics(dbc_, password_, &sqlstate);
    const std::string kind = ConnectFailureKind(sqlstate, reason);
    throw Failure(codes::kDatabase, "cannot connect to the ODBC database " + shown_ + ": " +
                                        (kind.empty() ? "" : kind + ": ") + reason);
  }
  dbc_.set_connected();
}

OdbcGateway::~OdbcGateway() {
  if (run_) CommitRun();
}

std::string OdbcGateway::Named(std::string_view what) const {
  return std::string(what) + " the ODBC database " + shown_;
}

OdbcGateway::Outcome OdbcGateway::Run(const std::string& sql, RecordSet* set, long timeout_s) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  OdbcHandle statement(SQL_HANDLE_STMT, dbc_.get());
  if (!statement) return Failed(dbc_);
  if (timeout_s > 0)
    odbc.SetStmtAttr(statement.get(), SQL_ATTR_QUERY_TIMEOUT, AttributeValue(timeout_s), 0);
  SQLRETURN rc;
  if (narrow_) {
    std::string text = sql;
    rc = odbc.ExecDirectNarrow(statement.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size()));
  } else {
    std::basic_string<SQLWCHAR> text = ToOdbcText(sql);
    rc = odbc.ExecDirect(statement.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
  }
  const Outcome outcome = Results(statement, rc, set);
  // A lost connection or transaction leaves the prepared statements of no more use.
  if (outcome == Outcome::kLost) prepared_->Clear();
  return outcome;
}

OdbcGateway::Outcome OdbcGateway::Run(const SqlStatement& statement, RecordSet* set) {
  // Fixed SQL alone goes as it is: nothing to bind, and it may hold what a driver would not
  // prepare.
  if (statement.ArgumentCount() == 0)
    return Run(statement.Text(dialect_->naming), set, settings_.statement_timeout_s);
  const OdbcPreparedStatements::Ready ready = prepared_->Bound(statement);
  if (!ready.bound) return Failed(ready.handle);
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  const Outcome outcome = Results(ready.handle, odbc.Execute(ready.handle.get()), set);
  // Closed for the next execute whatever the results left open.
  odbc.FreeStmt(ready.handle.get(), SQL_CLOSE);
  if (outcome == Outcome::kLost) prepared_->Clear();
  return outcome;
}

OdbcGateway::Outcome OdbcGateway::Results(const OdbcHandle& statement, SQLRETURN rc,
                                          RecordSet* set) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  bool read = false;
  while (Succeeded(rc)) {
    SQLSMALLINT columns = 0;
    if (set && Succeeded(odbc.NumResultCols(statement.get(), &columns)) && columns > 0) {
      RecordSet result;
      if (!ReadOdbcResult(statement, narrow_, &result)) {
        rc = SQL_ERROR;
        break;
      }
      *set = std::move(result);
      read = true;
    }
    rc = odbc.MoreResults(statement.get());
  }
  if (rc == SQL_NO_DATA) {
    if (set && !read) *set = RecordSet{};
    return Outcome::kDone;
  }
  return Failed(statement);
}

OdbcGateway::Outcome OdbcGateway::Failed(const OdbcHandle& handle) {
  std::string sqlstate;
  error_ = OdbcDiagnostics(handle, password_, &sqlstate);
  // No statement could be made on the connection.
  if (handle.type() == SQL_HANDLE_DBC) return Outcome::kLost;
  // A lost connection, a session the server ended (PostgreSQL's 57P0x) or a transaction it
  // rolled back takes the whole run with it.
  if (sqlstate.starts_with("08") || sqlstate.starts_with("57P0") || sqlstate == "40001" ||
      sqlstate == "40000") {
    // On PostgreSQL the run's earlier executes are committed already.
    if (run_ && !dialect_->commit_each_execute) run_lost_ = true;
    return Outcome::kLost;
  }
  return Outcome::kRefused;
}

bool OdbcGateway::EndTransaction(bool commit) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  if (sqlite_write_) {
    // The run's own transaction: the driver does not know of it (see BeginSqliteWrite).
    const bool ended =
        Run(commit ? "commit" : "rollback", nullptr,
            settings_.lock_timeout_s + settings_.statement_timeout_s) == Outcome::kDone;
    if (!ended && commit) return false;  // still open: the caller rolls it back
    sqlite_write_ = false;
    odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, AttributeValue(SQL_AUTOCOMMIT_OFF), 0);
    return ended;
  }
  const SQLRETURN rc = odbc.EndTran(SQL_HANDLE_DBC, dbc_.get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (Succeeded(rc)) return true;
  error_ = OdbcDiagnostics(dbc_, password_);
  return false;
}

bool OdbcGateway::execute(std::string_view statements) {
  // One statement: MariaDB's and SQLite's drivers refuse a text of several whole.
  const std::string text(statements);
  return ExecuteAll([&] { return Run(text, nullptr, settings_.statement_timeout_s); }, 1);
}

bool OdbcGateway::execute(const SqlBatch& statements) {
  const std::vector<SqlStatement> merged = OdbcMergedStatements(statements, server_);
  return ExecuteAll(
      [&] {
        for (const SqlStatement& statement : merged) {
          const Outcome outcome = Run(statement, nullptr);
          if (outcome != Outcome::kDone) return outcome;
        }
        return Outcome::kDone;
      },
      merged.size());
}

bool OdbcGateway::ExecuteAll(const std::function<Outcome()>& run_all, size_t statements) {
  if (run_lost_) {
    error_ = Named("the run's transaction was lost on") + "; nothing more is written";
    return false;
  }
  // Where each execute of a run commits on its own (PostgreSQL), it does so without waiting
  // for the disk (BeginRun); the overlap lock is the session's and stays.
  if (!run_ || dialect_->commit_each_execute) {
    // On its own, the text is one transaction.
    const Outcome outcome = run_all();
    if (outcome == Outcome::kDone) return EndTransaction(true);
    const std::string error = error_;
    EndTransaction(false);
    error_ = error;
    return false;
  }
  if (statements == 1 && dialect_->statement_undoes_itself) {
    // InnoDB undoes a refused statement alone: a savepoint would only cost two round trips
    // more. Where it undid the whole transaction instead (a lock wait timeout under
    // innodb_rollback_on_timeout), the session has no transaction left: the run is lost.
    const Outcome outcome = run_all();
    if (outcome == Outcome::kRefused && !InTransaction()) run_lost_ = true;
    return outcome == Outcome::kDone;
  }
  // In a run, a savepoint keeps a refused text from taking the run's earlier rows with it.
  const long timeout = settings_.statement_timeout_s;
  if (Run(dialect_->savepoint, nullptr, timeout) != Outcome::kDone) return false;
  const Outcome outcome = run_all();
  if (outcome == Outcome::kDone) {
    const std::string& release = dialect_->release_savepoint;
    return release.empty() || Run(release, nullptr, timeout) == Outcome::kDone;
  }
  if (outcome == Outcome::kRefused) {
    const std::string error = error_;
    if (Run(dialect_->rollback_to_savepoint, nullptr, timeout) != Outcome::kDone)
      run_lost_ = true;  // the server ended the transaction itself
    error_ = error;
  }
  return false;
}

OdbcGateway::Outcome OdbcGateway::Read(Outcome outcome) {
  if (!run_) {
    const std::string error = error_;
    EndTransaction(outcome == Outcome::kDone);
    error_ = error;
  }
  return outcome;
}

DbOutcome OdbcGateway::Fetch(std::string_view query, RecordSet* rows, size_t) {
  return Read(Run(std::string(query), rows, settings_.statement_timeout_s));
}

DbOutcome OdbcGateway::Fetch(const SqlStatement& query, RecordSet* rows, size_t) {
  return Read(Run(query, rows));
}

void OdbcGateway::EnsureSchema() { CreateMissingSchema(*dialect_, " the ODBC database " + shown_); }

}  // namespace zelkor
