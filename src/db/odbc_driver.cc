#include "db/odbc_driver.h"

#include <charconv>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "db/odbc_diagnostics.h"

namespace zelkor {
namespace {

enum class Fetched { kInteger, kDecimal, kDouble, kDate, kBool, kText };

Fetched FetchedAs(SQLSMALLINT type) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return Fetched::kInteger;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return Fetched::kDecimal;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Fetched::kDouble;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return Fetched::kDate;
    case SQL_BIT:
      return Fetched::kBool;
    default:
      return Fetched::kText;
  }
}

// The whole text of a column as Char (char: SQL_C_CHAR, SQLWCHAR: SQL_C_WCHAR), read in
// pieces of 1 KB; nullopt for null.
template <typename Char>
std::optional<std::basic_string<Char>> PiecesOf(const OdbcLibrary& odbc, SQLHSTMT statement,
                                                SQLUSMALLINT column, SQLSMALLINT c_type,
                                                bool* failed) {
  std::basic_string<Char> text;
  Char piece[1024 / sizeof(Char)];
  constexpr size_t kCapacity = sizeof piece / sizeof(Char) - 1;  // less the terminator
  while (true) {
    SQLLEN length = 0;
    const SQLRETURN rc = odbc.GetData(statement, column, c_type, piece, sizeof piece, &length);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) {
      *failed = true;
      return std::nullopt;
    }
    if (length == SQL_NULL_DATA) return std::nullopt;
    const size_t got = static_cast<size_t>(length) / sizeof(Char);
    text.append(piece, length == SQL_NO_TOTAL || got > kCapacity ? kCapacity : got);
    if (rc == SQL_SUCCESS) break;
  }
  return text;
}

std::optional<std::string> TextOf(const OdbcLibrary& odbc, SQLHSTMT statement, SQLUSMALLINT column,
                                  bool narrow, bool* failed) {
  if (narrow) return PiecesOf<char>(odbc, statement, column, SQL_C_CHAR, failed);
  const std::optional<std::basic_string<SQLWCHAR>> text =
      PiecesOf<SQLWCHAR>(odbc, statement, column, SQL_C_WCHAR, failed);
  if (!text) return std::nullopt;
  return FromOdbcText(text->data(), text->size());
}

HostValue ValueOf(const OdbcLibrary& odbc, SQLHSTMT statement, SQLUSMALLINT column, Fetched as,
                  bool narrow, bool* failed) {
  SQLLEN indicator = 0;
  auto get = [&](SQLSMALLINT c_type, void* target, SQLLEN size) {
    if (!Succeeded(odbc.GetData(statement, column, c_type, target, size, &indicator))) {
      *failed = true;
      return false;
    }
    return indicator != SQL_NULL_DATA;
  };
  switch (as) {
    case Fetched::kInteger: {
      SQLBIGINT whole = 0;
      return get(SQL_C_SBIGINT, &whole, 0) ? HostValue(static_cast<int64_t>(whole))
                                           : HostValue::MakeNull();
    }
    case Fetched::kBool: {
      SQLCHAR bit = 0;
      return get(SQL_C_BIT, &bit, 0) ? HostValue(bit != 0) : HostValue::MakeNull();
    }
    case Fetched::kDouble: {
      SQLDOUBLE number = 0;
      return get(SQL_C_DOUBLE, &number, 0) ? HostValue(static_cast<double>(number))
                                           : HostValue::MakeNull();
    }
    case Fetched::kDate: {
      SQL_TIMESTAMP_STRUCT t{};
      if (!get(SQL_C_TYPE_TIMESTAMP, &t, sizeof t)) return HostValue::MakeNull();
      const std::optional<Date> day = Date::FromCivil(t.year, t.month, t.day);
      if (!day) return HostValue::MakeNull();  // MariaDB's zero date
      return HostValue(day->WithTime(t.hour, t.minute, t.second));
    }
    case Fetched::kDecimal: {
      const std::optional<std::string> text = TextOf(odbc, statement, column, narrow, failed);
      if (!text) return HostValue::MakeNull();
      if (std::optional<Currency> amount = Currency::ParseDecimal(*text)) return HostValue(*amount);
      double number = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
      if (ec == std::errc() && end == text->data() + text->size()) return HostValue(number);
      return HostValue(*text);
    }
    case Fetched::kText:
      break;
  }
  const std::optional<std::string> text = TextOf(odbc, statement, column, narrow, failed);
  return text ? HostValue(*text) : HostValue::MakeNull();
}

// Reads the current result of an executed statement (of columns > 0 columns) whole into *set,
// each value typed by its column: integers, exact decimals as Currency (a double beyond its
// range), floating numbers, dates and timestamps as Date, bits as bool, everything else as UTF-8
// text. False when the driver fails while fetching. narrow: texts are fetched as 8-bit
// characters, which an ANSI driver of a UTF-8 database (SQLite) hands over unchanged, where the
// driver manager's conversion from its 8-bit characters would mangle them.
bool ReadOdbcResult(const OdbcHandle& statement, SQLSMALLINT columns, bool narrow, RecordSet* set) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  SQLHSTMT handle = statement.get();
  std::vector<Fetched> kinds;
  for (SQLUSMALLINT c = 1; c <= columns; ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Succeeded(
            odbc.DescribeCol(handle, c, name, 256, &name_length, &type, &size, &digits, &nullable)))
      return false;
    set->columns.push_back(FromOdbcText(name, std::min<size_t>(name_length, 255)));
    kinds.push_back(FetchedAs(type));
  }
  while (true) {
    const SQLRETURN rc = odbc.Fetch(handle);
    if (rc == SQL_NO_DATA) return true;
    if (!Succeeded(rc)) return false;
    std::vector<HostValue>& row = set->rows.emplace_back();
    row.reserve(kinds.size());
    bool failed = false;
    for (SQLUSMALLINT c = 1; c <= columns; ++c)
      row.push_back(ValueOf(odbc, handle, c, kinds[c - 1], narrow, &failed));
    if (failed) return false;
  }
}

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
                           const DatabaseSettings& settings) {
  std::vector<std::pair<std::string, long>> options;
  if (server == ServerKind::kSqlite) {
    options = {{"Timeout", kSqliteDriverWaitMs}};
    // A reading session (a dry run, status) must not leave an empty file where none was.
    if (settings.access == DatabaseAccess::kReadOnly) options.push_back({"NoCreat", 1});
  } else if (server == ServerKind::kMariaDb) {
    // MariaDB's driver bounds the greeting and each read and write of the connection only by
    // these; a stopped server would hold the run for ever. A statement may run, or wait for the
    // overlap lock, as long as the command allows, and the answer may take the connect timeout
    // after that.
    const long answer = std::max(settings.statement_timeout_s, settings.lock_timeout_s) +
                        settings.connect_timeout_s;
    options = {{"CONN_TIMEOUT", settings.connect_timeout_s},
               {"READ_TIMEOUT", answer},
               {"WRITE_TIMEOUT", answer}};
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
    return FromOdbcText(chars, std::char_traits<SQLWCHAR>::length(chars));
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

OdbcDriver::OdbcDriver(std::string connection, std::string_view date_order,
                       DatabaseSettings settings)
    : DatabaseDriver(" the ODBC database odbc:" + RedactedOdbcText(connection),
                     settings.lock_timeout_s),
      password_(OdbcPassword(connection)),
      settings_(settings) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  env_ = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (!env_ || !Succeeded(odbc.SetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION,
                                          AttributeValue(SQL_OV_ODBC3), 0)))
    throw Failure(codes::kDatabase, "the ODBC driver manager cannot start an environment");
  // The driver's name tells the server before the connection does: a data source's is looked
  // up, since a stopped server would hold a login without the driver's own timeouts. Where
  // neither tells, the options follow once the server is known.
  std::optional<std::string> driver = OdbcValue(connection, "driver");
  if (!driver) {
    if (const std::optional<std::string> dsn = OdbcValue(connection, "dsn"))
      driver = DataSourceDriver(env_, *dsn);
  }
  std::string text = connection;
  text += MissingOptions(ServerOfDbmsName(driver.value_or("")), connection, settings_);
  Connect(text);
  const ServerKind server = ServerOfDbmsName(DbmsName(dbc_));
  dialect_ = &DialectOf(server);
  if (const std::string more = MissingOptions(server, text, settings_); !more.empty()) {
    dbc_.Reset();
    Connect(text + more);
  }
  // SQLite's driver takes and gives UTF-8 through the 8-bit calls only; the driver manager
  // would narrow the 16-bit ones character by character.
  narrow_ = server == ServerKind::kSqlite;
  prepared_.emplace(dbc_, server, narrow_, settings_.statement_timeout_s);
  // The run's rows are committed together; every other write commits at its execute. SQLite's
  // driver would open a deferred transaction before each statement, which takes the write lock
  // only at the first write, after the run has read: it leaves the transactions to Begin.
  odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                      AttributeValue(OwnTransactions() ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                      0);
  std::vector<std::string> setup = SessionStatements(server, date_order);
  if (settings_.access == DatabaseAccess::kReadOnly) {
    odbc.SetConnectAttr(dbc_.get(), SQL_ATTR_ACCESS_MODE, AttributeValue(SQL_MODE_READ_ONLY), 0);
    if (!dialect_->read_only_session.empty()) setup.push_back(dialect_->read_only_session);
  }
  // Every wait for the file's locks is bounded by the lock timeout, as on the embedded SQLite.
  if (std::string wait = LockWaitStatement(*dialect_, settings_.lock_timeout_s); !wait.empty())
    setup.push_back(std::move(wait));
  for (const std::string& statement : setup) {
    if (DbStatus status = Run(statement, nullptr, settings_.statement_timeout_s); !status.ok())
      throw Failure(codes::kDatabase,
                    "cannot set up the session on" + where() + ": " + status.error);
  }
  Dropped(End(true));  // the set-up's own transaction, nothing of the run
}

void OdbcDriver::Connect(const std::string& connection) {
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
    throw Failure(codes::kDatabase, "cannot connect to" + where() + ": " +
                                        (kind.empty() ? "" : kind + ": ") + reason);
  }
  dbc_.set_connected();
}

OdbcDriver::~OdbcDriver() = default;

long OdbcDriver::TextTimeout() const {
  // The server waits for the overlap lock itself where it can; the statement may take that long.
  if (run().waiting_for_lock) return settings_.lock_timeout_s + settings_.connect_timeout_s + 5;
  return settings_.statement_timeout_s;
}

DbStatus OdbcDriver::Run(const std::string& sql, RecordSet* set, long timeout_s) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  const OdbcHandle statement = NewStatement(dbc_, timeout_s);
  if (!statement) return Failed(dbc_);
  const SQLRETURN rc =
      CallWithText(statement.get(), sql, narrow_, odbc.ExecDirectNarrow, odbc.ExecDirect);
  DbStatus status = Results(statement, rc, set);
  // A lost connection or transaction leaves the prepared statements of no more use.
  if (status.outcome == DbOutcome::kLost) prepared_->Clear();
  return status;
}

DbStatus OdbcDriver::Run(const SqlStatement& statement, RecordSet* set) {
  // Fixed SQL alone goes as it is: nothing to bind, and it may hold what a driver would not
  // prepare.
  if (statement.ArgumentCount() == 0)
    return Run(statement.Text(dialect_->naming), set, settings_.statement_timeout_s);
  const OdbcPreparedStatements::Ready ready = prepared_->Bound(statement);
  if (!ready.bound) return Failed(ready.handle);
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  DbStatus status = Results(ready.handle, odbc.Execute(ready.handle.get()), set);
  // Closed for the next execute whatever the results left open.
  odbc.FreeStmt(ready.handle.get(), SQL_CLOSE);
  if (status.outcome == DbOutcome::kLost) prepared_->Clear();
  return status;
}

DbStatus OdbcDriver::Results(const OdbcHandle& statement, SQLRETURN rc, RecordSet* set) {
  const OdbcLibrary& odbc = OdbcLibrary::Get();
  bool read = false;
  while (Succeeded(rc)) {
    SQLSMALLINT columns = 0;
    if (set && Succeeded(odbc.NumResultCols(statement.get(), &columns)) && columns > 0) {
      RecordSet result;
      if (!ReadOdbcResult(statement, columns, narrow_, &result)) {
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
    return {};
  }
  return Failed(statement);
}

DbStatus OdbcDriver::Failed(const OdbcHandle& handle) {
  std::string sqlstate;
  DbStatus status{DbOutcome::kRefused, OdbcDiagnostics(handle, password_, &sqlstate)};
  // No statement could be made on the connection; a lost connection, a session the server
  // ended (PostgreSQL's 57P0x) or a transaction it rolled back takes the whole run with it.
  if (handle.type() == SQL_HANDLE_DBC || sqlstate.starts_with("08") ||
      sqlstate.starts_with("57P0") || sqlstate == "40001" || sqlstate == "40000") {
    status.outcome = DbOutcome::kLost;
  } else if (!dialect_->busy_markers.empty()) {
    const std::string reason = AsciiLower(status.error);
    for (const std::string& marker : dialect_->busy_markers) {
      if (reason.find(marker) != std::string::npos) status.outcome = DbOutcome::kBusy;
    }
  }
  return status;
}

DbStatus OdbcDriver::Begin() {
  if (dialect_->begin_write.empty()) return {};  // the server opens one with the first statement
  DbStatus status = Run(dialect_->begin_write, nullptr, settings_.statement_timeout_s);
  own_transaction_open_ = status.ok();
  return status;
}

DbStatus OdbcDriver::End(bool commit) {
  if (OwnTransactions()) {
    if (!own_transaction_open_) return {};
    // The commit may wait for the file's lock, as long as the lock timeout.
    DbStatus status = Run(commit ? dialect_->commit_write : dialect_->rollback_write, nullptr,
                          settings_.lock_timeout_s + settings_.statement_timeout_s);
    if (status.ok() || !commit) own_transaction_open_ = false;  // else the caller rolls back
    return status;
  }
  const SQLRETURN rc =
      OdbcLibrary::Get().EndTran(SQL_HANDLE_DBC, dbc_.get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (Succeeded(rc)) return {};
  return {DbOutcome::kRefused, OdbcDiagnostics(dbc_, password_)};
}

DbStatus OdbcDriver::Run(std::string_view statements) {
  return Run(std::string(statements), nullptr, TextTimeout());
}

DbStatus OdbcDriver::Run(const SqlBatch& statements) {
  for (const SqlStatement& statement : MergedStatements(statements, dialect_->max_markers)) {
    if (DbStatus status = Run(statement, nullptr); !status.ok()) return status;
  }
  return {};
}

DbStatus OdbcDriver::Fetch(std::string_view query, RecordSet* rows, size_t) {
  return Run(std::string(query), rows, TextTimeout());
}

DbStatus OdbcDriver::Fetch(const SqlStatement& query, RecordSet* rows, size_t) {
  return Run(query, rows);
}

}  // namespace zelkor
