#include "db/postgres_driver.h"

#include <libpq-fe.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "core/base/failure.h"
#include "core/base/iso_date.h"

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

// A field of a result: null as null; booleans, integers, numerics (within the currency range
// as amounts, beyond it as doubles), floats, dates and timestamps as those; everything else,
// and what does not read as its type, as its text.
HostValue PostgresValue(const PGresult* result, int row, int column) {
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

}  // namespace

RecordSet PostgresDriver::RowsOf(const PGresult* result) {
  RecordSet set;
  const int columns = PQnfields(result);
  const int rows = PQntuples(result);
  for (int c = 0; c < columns; ++c) set.columns.emplace_back(PQfname(result, c));
  set.rows.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<HostValue>& row = set.rows.emplace_back();
    row.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) row.push_back(PostgresValue(result, r, c));
  }
  return set;
}

DbStatus PostgresDriver::Fetch(std::string_view query, RecordSet* rows, size_t) {
  return RunText(std::string(query), rows);
}

DbStatus PostgresDriver::Fetch(const SqlStatement& query, RecordSet* rows, size_t) {
  return RunStatements({&query, 1}, rows);
}

DbStatus PostgresDriver::Run(std::string_view statements) {
  // One round trip: the server runs a text of several statements as one implicit transaction
  // only while it holds no BEGIN of its own, so the text carries its own; a line break keeps a
  // closing line comment from swallowing the COMMIT. A refusal leaves the transaction aborted
  // (or, if the text's own COMMIT came first, open): the ROLLBACK clears it for the next call.
  const std::string sql = "BEGIN;\n" + std::string(statements) + "\n;COMMIT";
  DbStatus status = RunText(sql, nullptr);
  if (status.outcome == DbOutcome::kRefused && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE)
    Dropped(RunText("ROLLBACK", nullptr));  // the refusal is what is told
  return status;
}

DbStatus PostgresDriver::Run(const SqlBatch& statements) {
  return RunStatements(MergedStatements(statements, dialect().max_markers), nullptr);
}

}  // namespace zelkor
