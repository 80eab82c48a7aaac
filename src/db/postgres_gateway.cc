#include "db/postgres_gateway.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <set>
#include <thread>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/base/text.h"
#include "core/util/convert.h"
#include "db/command_database.h"
#include "db/literal_insert.h"
#include "db/sql_names.h"

namespace zelkor {
namespace {

// Type oids of the server's built-in types (catalog/pg_type.h is a server header).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestampTzOid = 1184;
constexpr Oid kNumericOid = 1700;

// The overlap lock's key among the database's advisory locks is "zelkor" in ASCII.
constexpr const char* kTryOverlapLock = "SELECT pg_try_advisory_lock(134576029265778)";
constexpr const char* kReleaseOverlapLock = "SELECT pg_advisory_unlock(134576029265778)";

// libpq's messages span lines (the statement and a caret under the failing place, a hint, a
// second host tried); the host's error texts are one line each. The caret line points at
// nothing once the lines are joined.
std::string OneLine(const char* message) {
  std::string out;
  std::string_view text = message ? message : "";
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trimmed(line, " \t");
    if (line.empty() || line.find_first_not_of("^ \t") == std::string_view::npos) continue;
    if (!out.empty()) out += " | ";
    out.append(line);
  }
  return out;
}

// The server reads the literals of the host's order with DateStyle; it writes ISO dates, which
// the gateway reads back as dates.
std::string DateStyleFor(std::string_view date_order) {
  const std::string order = AsciiLower(date_order);
  if (order == "mdy") return "ISO, MDY";
  if (order == "ymd") return "ISO, YMD";
  if (order == "ydm") {
    throw Failure(codes::kInvalidArg,
                  "PostgreSQL cannot read dates in the order ydm: use dmy, mdy or ymd");
  }
  return "ISO, DMY";
}

template <typename T>
bool ReadNumber(std::string_view text, T* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// "2020-09-18", or a timestamp "2020-09-18 14:30:00[.fraction][+zone]" of DateStyle ISO. The
// fraction of a second and the zone are dropped. nullopt for infinity and dates before Christ.
std::optional<Date> ParseIsoDate(std::string_view text) {
  std::string_view rest;
  std::optional<Date> date = ReadIsoDate(text, &rest);
  if (!date || rest.empty()) return date;
  int hours = 0, minutes = 0, seconds = 0;
  if (rest.size() < 8 || rest[2] != ':' || rest[5] != ':' ||
      !ReadNumber(rest.substr(0, 2), &hours) || !ReadNumber(rest.substr(3, 2), &minutes) ||
      !ReadNumber(rest.substr(6, 2), &seconds) || rest.find(" BC") != std::string_view::npos) {
    return std::nullopt;
  }
  return date->WithTime(hours, minutes, seconds);
}

HostValue ValueOf(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return HostValue::MakeNull();
  const std::string_view text(PQgetvalue(result, row, column),
                              static_cast<size_t>(PQgetlength(result, row, column)));
  switch (PQftype(result, column)) {
    case kBoolOid:
      return HostValue(text == "t");
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
      if (int64_t whole = 0; ReadNumber(text, &whole)) return HostValue(whole);
      break;
    case kNumericOid:
      if (std::optional<Currency> amount = Currency::ParseDecimal(text)) return HostValue(*amount);
      [[fallthrough]];  // beyond the currency range
    case kFloat4Oid:
    case kFloat8Oid:
      if (double number = 0; ReadNumber(text, &number)) return HostValue(number);
      break;
    case kDateOid:
    case kTimestampOid:
    case kTimestampTzOid:
      if (std::optional<Date> date = ParseIsoDate(text)) return HostValue(*date);
      break;
    default:
      break;
  }
  return HostValue(std::string(text));
}

// Value of a libpq "key=value" text between single quotes.
std::string QuotedValue(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

bool IsUrl(std::string_view conninfo) {
  return conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://");
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// libpq refuses "Password=" as an unknown key, but the text is still shown in the reason:
// the key is taken whatever its case.
bool IsPasswordKey(std::string_view key) { return EqualsNoCase(key, "password"); }

// The URL as libpq reads it: the user part ends at the first '@' before any '/', and its
// password follows the first ':'; a "password" query parameter is left out as well.
std::string RedactedUri(std::string_view url) {
  const size_t start = url.find("://") + 3;
  std::string out(url.substr(0, start));
  std::string_view rest = url.substr(start);
  const size_t at = rest.find_first_of("@/");
  if (at != std::string_view::npos && rest[at] == '@') {
    const std::string_view user = rest.substr(0, at);
    out.append(user.substr(0, user.find(':')));
    out += '@';
    rest.remove_prefix(at + 1);
  }
  const size_t query = rest.find('?');
  out.append(rest.substr(0, query));
  if (query == std::string_view::npos) return out;
  char separator = '?';
  std::string_view params = rest.substr(query + 1);
  while (!params.empty()) {
    const size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    if (!IsPasswordKey(PercentDecoded(param.substr(0, param.find('='))))) {
      out += separator;
      out.append(param);
      separator = '&';
    }
    if (amp == std::string_view::npos) break;
    params.remove_prefix(amp + 1);
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A "key=value" text as libpq reads it, without the password pair. What does not read as
// pairs is cut off, since the password might be in it.
std::string RedactedKeywords(std::string_view text) {
  std::string out;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsSpace(text[i])) ++i;
    if (i == n) return out;
    const size_t key_start = i;
    while (i < n && text[i] != '=' && !IsSpace(text[i])) ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    while (i < n && IsSpace(text[i])) ++i;
    if (i == n || text[i] != '=') return out + (out.empty() ? "" : " ") + "...";
    ++i;
    while (i < n && IsSpace(text[i])) ++i;
    const size_t value_start = i;
    if (i < n && text[i] == '\'') {
      for (++i; i < n && text[i] != '\''; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= n) return out + (out.empty() ? "" : " ") + "...";
      ++i;
    } else {
      for (; i < n && !IsSpace(text[i]); ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i, n);
    }
    if (!IsPasswordKey(key)) {
      if (!out.empty()) out += ' ';
      out.append(key).append("=").append(text.substr(value_start, i - value_start));
    }
  }
}

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

Options Parse(std::string_view conninfo, std::string* reason = nullptr) {
  char* message = nullptr;
  Options options(PQconninfoParse(std::string(conninfo).c_str(), &message), &PQconninfoFree);
  if (reason) *reason = message ? OneLine(message) : "out of memory";
  PQfreemem(message);
  return options;
}

bool HoldsPassword(const Options& options) {
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val) return true;
  }
  return false;
}

// The options libpq reads from conninfo. libpq's reason for refusing the text may quote pieces
// of it, so it is given only when the text holds no password.
Options ParsedOptions(std::string_view conninfo, std::string_view redacted) {
  std::string reason;
  Options options = Parse(conninfo, &reason);
  if (!options) {
    throw Failure(codes::kInvalidArg, "invalid PostgreSQL connection text " +
                                          std::string(redacted) +
                                          (redacted == conninfo ? ": " + reason : ""));
  }
  return options;
}

// Kept alive on a quiet network and given up on a host that stops acknowledging; the
// connection text may set its own.
constexpr std::pair<const char*, const char*> kNetworkDefaults[] = {
    {"keepalives", "1"},
    {"keepalives_idle", "30"},
    {"keepalives_interval", "10"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "60000"},  // milliseconds
    {"fallback_application_name", "zelkor"},
};

}  // namespace

void PostgresGateway::ConnectionCloser::operator()(pg_conn* conn) const { PQfinish(conn); }
void PostgresGateway::ResultClearer::operator()(pg_result* result) const { PQclear(result); }

std::string PostgresGateway::RedactedUrl(std::string_view conninfo) {
  // The text as it was written, less the password. libpq's own reading of what is left must
  // find no password in it; where it does, the text is shown as libpq reads it instead.
  // A text libpq refuses opens no connection: it is cut where it stops reading as pairs.
  std::string shown = IsUrl(conninfo) ? RedactedUri(conninfo) : RedactedKeywords(conninfo);
  const Options given = Parse(conninfo);
  if (!given) return shown;
  const Options left = Parse(shown);
  if (left && !HoldsPassword(left)) return shown;
  shown.clear();
  for (const PQconninfoOption* option = given.get(); option->keyword; ++option) {
    if (!option->val || std::string_view(option->keyword) == "password") continue;
    if (!shown.empty()) shown += ' ';
    shown.append(option->keyword).append("=").append(QuotedValue(option->val));
  }
  return shown;
}

PostgresGateway::PostgresGateway(std::string conninfo, const Regional& regional,
                                 std::string_view date_order, PostgresSettings settings)
    : conninfo_(std::move(conninfo)),
      settings_(settings),
      redacted_(RedactedUrl(conninfo_)),
      regional_(regional),
      date_style_(DateStyleFor(date_order)) {
  const Options options = ParsedOptions(conninfo_, redacted_);
  // libpq keeps the last value of a key: the gateway's defaults first, the text's own after.
  connect_params_.emplace_back("connect_timeout", std::to_string(settings_.connect_timeout_s));
  for (const auto& [key, value] : kNetworkDefaults) connect_params_.emplace_back(key, value);
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (!option->val) continue;
    if (std::string_view(option->keyword) == "password") password_ = option->val;
    connect_params_.emplace_back(option->keyword, option->val);
  }
  Connect();
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    throw Failure(codes::kDatabase, ConnectionError("cannot connect to the PostgreSQL database"));
  }
  std::string error;
  if (!StartSession(&error)) throw Failure(codes::kDatabase, error);
}

PostgresGateway::~PostgresGateway() {
  if (run_ && conn_ && PQstatus(conn_.get()) == CONNECTION_OK) CommitRun();
}

void PostgresGateway::Connect() {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : connect_params_) {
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

std::string PostgresGateway::ConnectionError(std::string_view what) const {
  std::string reason = OneLine(PQerrorMessage(conn_.get()));
  if (!password_.empty()) {
    for (size_t at = reason.find(password_); at != std::string::npos;
         at = reason.find(password_, at + 3)) {
      reason.replace(at, password_.size(), "***");
    }
  }
  return std::string(what) + " " + redacted_ + ": " + reason;
}

long PostgresGateway::AnswerLimitSeconds() const {
  if (settings_.statement_timeout_s <= 0) return 0;
  return settings_.statement_timeout_s + std::max(settings_.connect_timeout_s, 1L);
}

std::string PostgresGateway::NoAnswerError() const {
  return "the PostgreSQL database " + redacted_ + " did not answer within " +
         std::to_string(AnswerLimitSeconds()) + " s; the connection was given up";
}

bool PostgresGateway::StartSession(std::string* error) {
  given_up_ = false;
  // Answers are waited for with a deadline, so nothing may block on a server that stopped
  // reading either.
  if (PQsetnonblocking(conn_.get(), 1) != 0) {
    *error = ConnectionError("cannot set up the session on the PostgreSQL database");
    return false;
  }
  std::string sql = "SET client_encoding TO 'UTF8'; SET DateStyle TO '" + date_style_ + "'";
  if (settings_.statement_timeout_s > 0)
    sql += "; SET statement_timeout TO " + std::to_string(settings_.statement_timeout_s * 1000);
  if (run_) sql += "; SET synchronous_commit TO off";
  // Set for the session, so that a new session after a lost connection is read-only as well.
  if (settings_.access == DatabaseAccess::kReadOnly)
    sql += "; SET default_transaction_read_only TO on";
  // The lock went with the lost session: the run goes on only if nobody took it meanwhile.
  if (locked_) (sql += "; ") += kTryOverlapLock;
  bool timed_out = false;
  Result result = Exec(sql, &timed_out);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (!locked_ && status == PGRES_COMMAND_OK) return true;
  if (locked_ && status == PGRES_TUPLES_OK) {
    if (*PQgetvalue(result.get(), 0, 0) == 't') return true;
    locked_ = false;
    *error = "lost the connection to the PostgreSQL database " + redacted_ +
             " and cannot take its overlap lock again: another session holds it";
    return false;
  }
  *error = timed_out ? NoAnswerError()
                     : ConnectionError("cannot set up the session on the PostgreSQL database");
  return false;
}

bool PostgresGateway::Reconnect(std::string* error) {
  PQreset(conn_.get());
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    *error =
        ConnectionError("lost the connection to the PostgreSQL database and cannot connect again");
    return false;
  }
  return StartSession(error);
}

PostgresGateway::Result PostgresGateway::Exec(const std::string& sql, bool* timed_out) {
  using Clock = std::chrono::steady_clock;
  *timed_out = false;
  PGconn* conn = conn_.get();
  if (!PQsendQuery(conn, sql.c_str())) return nullptr;
  const long limit = AnswerLimitSeconds();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limit);
  // Until a result can be read without blocking; false when the connection failed or the
  // time ran out.
  auto ready = [&] {
    while (true) {
      const int flushed = PQflush(conn);
      if (flushed < 0) return false;
      if (flushed == 0 && !PQisBusy(conn)) return true;
      int wait_ms = -1;
      if (limit > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          *timed_out = true;
          return false;
        }
        wait_ms = static_cast<int>(std::min<int64_t>(left, INT_MAX));
      }
      pollfd socket{PQsocket(conn), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
      const int events = poll(&socket, 1, wait_ms);
      if (events < 0 && errno != EINTR) return false;
      if (events > 0 && (socket.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(conn))
        return false;
    }
  };
  Result last;
  while (true) {
    if (!ready()) {
      // The session is in the middle of a statement it may never finish: start a new one.
      given_up_ = true;
      return nullptr;
    }
    Result next(PQgetResult(conn));
    if (!next) return last;
    const ExecStatusType status = PQresultStatus(next.get());
    // As PQexec: the last result stands for the text, and an error ends it.
    if (!last || PQresultStatus(last.get()) != PGRES_FATAL_ERROR) last = std::move(next);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      given_up_ = true;  // a COPY waits for data the gateway never sends
      return last;
    }
  }
}

PostgresGateway::Outcome PostgresGateway::Run(const std::string& sql, Result* result,
                                              std::string* error) {
  // A server that went away and came back: carry on with a new session.
  if ((given_up_ || PQstatus(conn_.get()) != CONNECTION_OK) && !Reconnect(error))
    return Outcome::kLost;
  bool timed_out = false;
  Result answer = Exec(sql, &timed_out);
  if (timed_out) {
    *error = NoAnswerError();
    return Outcome::kLost;
  }
  const ExecStatusType status = answer ? PQresultStatus(answer.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
    if (result) *result = std::move(answer);
    return Outcome::kDone;
  }
  if (PQstatus(conn_.get()) != CONNECTION_OK || given_up_) {
    *error = ConnectionError("lost the connection to the PostgreSQL database");
    return Outcome::kLost;
  }
  *error = OneLine(answer ? PQresultErrorMessage(answer.get()) : PQerrorMessage(conn_.get()));
  return Outcome::kRefused;
}

PostgresGateway::Outcome PostgresGateway::Fetch(std::string_view query, RecordSet* set) {
  Result result;
  const Outcome outcome = Run(MapHostNames(query, SqlDialect::kPostgres), &result, &error_);
  if (outcome != Outcome::kDone) return outcome;
  const int columns = PQnfields(result.get());
  const int rows = PQntuples(result.get());
  for (int c = 0; c < columns; ++c) set->columns.emplace_back(PQfname(result.get(), c));
  set->rows.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<HostValue>& row = set->rows.emplace_back();
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(ValueOf(result.get(), r, c));
  }
  return Outcome::kDone;
}

HostValue PostgresGateway::getsql(std::string_view query, std::string_view field,
                                  const HostValue& def) {
  return Select(query).FirstRowField(field, def);
}

namespace {

constexpr size_t kMaxMergedRows = 500;

std::string MergedInserts(std::string_view statements) {
  // The server parses one insert of a hundred rows in a fraction of the time of a hundred
  // inserts; in an insert every row's values are read as the target columns' types, so the
  // rows are stored as they would be one by one. The first statement of another kind sends
  // the rest of the text through the host-name mapping as it is.
  std::string sql;
  std::string_view head;
  size_t arity = 0;
  size_t rows = 0;
  size_t next = 0;
  while (next < statements.size()) {
    const auto insert = ParseLiteralInsert(statements, next);
    if (!insert) {
      if (rows > 0) sql += ";\n";
      sql += MapHostNames(statements.substr(next), SqlDialect::kPostgres);
      break;
    }
    if (rows > 0 && insert->head == head && insert->values.size() == arity &&
        rows < kMaxMergedRows) {
      sql += ',';
    } else {
      if (rows > 0) sql += ";\n";
      head = insert->head;
      arity = insert->values.size();
      rows = 0;
      sql += MapHostNames(head, SqlDialect::kPostgres);
      sql += "values ";
    }
    sql += insert->row;
    ++rows;
    next = insert->end;
  }
  return sql;
}

}  // namespace

bool PostgresGateway::execute(std::string_view statements) {
  // One round trip: the server runs a text of several statements as one implicit transaction
  // only while it holds no BEGIN of its own, so the text carries its own; a line break keeps a
  // closing line comment from swallowing the COMMIT. A refusal leaves the transaction aborted
  // (or, if the text's own COMMIT came first, open): the ROLLBACK clears it for the next call.
  const std::string sql = "BEGIN;\n" + MergedInserts(statements) + "\n;COMMIT";
  const Outcome outcome = Run(sql, nullptr, &error_);
  if (outcome == Outcome::kRefused && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
    std::string ignored;
    Run("ROLLBACK", nullptr, &ignored);
  }
  return outcome == Outcome::kDone;
}

bool PostgresGateway::BeginRun() {
  if (!locked_ && !TakeOverlapLock()) return false;
  run_ = true;
  std::string ignored;  // without it the run is only slower
  Run("SET synchronous_commit TO off", nullptr, &ignored);
  return true;
}

bool PostgresGateway::TakeOverlapLock() {
  // Asked again and again rather than waited for on the server: a wait there would count
  // against the statement timeout and the answer's deadline, which are for statements.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(settings_.lock_timeout_s);
  std::chrono::milliseconds pause(20);
  while (true) {
    Result result;
    if (Run(kTryOverlapLock, &result, &error_) != Outcome::kDone)
      throw Failure(codes::kDatabase, "cannot take the overlap lock: " + error_);
    if (*PQgetvalue(result.get(), 0, 0) == 't') return locked_ = true;
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
    pause = std::min(pause * 2, std::chrono::milliseconds(250));
  }
  error_ = DatabaseInUseText(settings_.lock_timeout_s);
  return false;
}

bool PostgresGateway::CommitRun() {
  if (!run_) return true;
  run_ = false;
  // A commit that waits for the disk flushes every earlier commit of the session with it; it
  // needs a transaction id to write a commit record at all.
  const bool committed =
      Run("SET synchronous_commit TO DEFAULT; BEGIN; SELECT txid_current(); COMMIT", nullptr,
          &error_) == Outcome::kDone;
  if (locked_) {
    locked_ = false;
    std::string ignored;  // a session that is gone holds no lock either
    Run(kReleaseOverlapLock, nullptr, &ignored);
  }
  return committed;
}

RecordSet PostgresGateway::Select(std::string_view query) {
  RecordSet set;
  if (Fetch(query, &set) != Outcome::kDone) throw Failure(codes::kDatabase, error_);
  return set;
}

bool PostgresGateway::RunSql(std::string_view query, std::string_view name) {
  RecordSet set;
  switch (Fetch(query, &set)) {
    case Outcome::kDone:
      record_sets_.Open(name, std::move(set));
      return true;
    case Outcome::kRefused:
      return false;
    case Outcome::kLost:
      break;
  }
  throw Failure(codes::kDatabase, error_);
}

int32_t PostgresGateway::Count(std::string_view name) {
  return static_cast<int32_t>(record_sets_.Find(name).rows.size());
}

HostValue PostgresGateway::getfield(std::string_view field, std::string_view name,
                                    const HostValue& def) {
  return record_sets_.Find(name).FirstRowField(field, def);
}

std::string PostgresGateway::getString(std::string_view name, char column_separator,
                                       char row_separator) {
  return record_sets_.Text(name, column_separator, row_separator, regional_);
}

void PostgresGateway::CloseRS(std::string_view name) { record_sets_.Close(name); }

void PostgresGateway::EnsureSchema() {
  struct Part {
    const char* name;  // "schema" or "schema.table"
    const char* create;
  };
  static constexpr Part kParts[] = {
      {"c", "create schema if not exists c"},
      {"m", "create schema if not exists m"},
      {"c.valuta_dag",
       "create table if not exists c.valuta_dag (vdato date not null,"
       " kurs numeric(19,4) not null, kode text not null, faktor numeric(19,4) not null,"
       " unique (vdato, kode));"
       // The newest day of each currency, asked at the start of every run.
       "create index if not exists valuta_dag_kode_vdato on c.valuta_dag (kode, vdato)"},
      {"c.valuta",
       "create table if not exists c.valuta (id integer primary key, kode text,"
       " eurokurs numeric(19,4), eurokjopskurs numeric(19,4), eurokalkkurs numeric(19,4),"
       " omregningsenhet numeric(19,4), sist_oppdatert date, gyldig_fra_dato date,"
       " gyldig_til_dato date, landkode text, beskrivelse text)"},
      {"m.landkoder",
       "create table if not exists m.landkoder (valutakode text, landkode text, valuta text);"
       "create index if not exists landkoder_valutakode on m.landkoder (valutakode)"},
  };
  // Even "create ... if not exists" asks for the privilege to create: read the catalog first.
  RecordSet present;
  if (Fetch("select n.nspname as schema_name, c.relname as table_name"
            " from pg_catalog.pg_namespace n left join pg_catalog.pg_class c"
            " on c.relnamespace = n.oid and c.relkind in ('r', 'p', 'v', 'm', 'f')"
            " and c.relname in ('valuta_dag', 'valuta', 'landkoder')"
            " where n.nspname in ('c', 'm')",
            &present) != Outcome::kDone) {
    throw Failure(codes::kDatabase, "cannot read the catalog of the PostgreSQL database " +
                                        redacted_ + ": " + error_);
  }
  std::set<std::string> names;
  for (const std::vector<HostValue>& row : present.rows) {
    const std::string* schema = row[0].get_if<std::string>();
    const std::string* table = row[1].get_if<std::string>();
    if (schema) names.insert(*schema);
    if (schema && table) names.insert(*schema + "." + *table);
  }
  std::string missing;
  for (const Part& part : kParts) {
    if (names.count(part.name)) continue;
    if (!missing.empty()) missing += ';';
    missing += part.create;
  }
  if (!missing.empty() && !execute(missing)) {
    throw Failure(codes::kDatabase, "cannot create the tables in the PostgreSQL database " +
                                        redacted_ + ": " + error_);
  }
}

}  // namespace zelkor
