#include "core/feeds/norwegian/norwegian_feed.h"

#include <new>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/feeds/feed_text.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/feeds/row_import.h"
#include "core/util/convert.h"
#include "core/util/dash_date.h"

namespace zelkor {

namespace {

constexpr int32_t kFieldCode = 3;
constexpr int32_t kFieldUnit = 12;
constexpr int32_t kFieldDate = 15;
constexpr int32_t kFieldRate = 16;

bool IsUnitsText(std::string_view unit) { return AsciiLower(unit) == "enheter"; }

// A date field that is no date in range, or whose parts overflow, is no date.
std::optional<Date> LineDate(std::string_view text, const Regional& regional) {
  try {
    return ParseDashDate(text, regional);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

}  // namespace

void NorwegianFeed::set_us(std::shared_ptr<UserContext> us) {
  us_ = std::move(us);
  layout_.SetMatrixText(TextOf(us_->GetLayout("valuta"), platform_.regional()));
}

bool NorwegianFeed::DownloadNew() { return DownloadRates() && ImportRates(); }

bool NorwegianFeed::DownloadRates() {
  stats_ = {};
  try {
    const CivilDate today = platform_.Now().Civil();
    std::string address = fixed_address_.empty() ? base_address_ + kRequestPath : fixed_address_;
    ReplaceAll(address, "{startdate}", IsoDateText(period_start_.value_or(ThreeYearStart(today))));
    ReplaceAll(address, "{enddate}", IsoDateText(today));
    request_address_ = address;

    auto request = platform_.CreateHttpRequest();
    request->Open("GET", address);
    request->Send();
    const int status = request->Status();
    if (status == 404 && period_start_) {
      // The bank's answer to a range without data: for the days from the newest stored ones on,
      // nothing is new yet.
      rates_.LoadText("");
      stats_.nothing_new = true;
      return true;
    }
    if (status < 200 || status > 299) {
      // An error page is no rate table: say so instead of importing nothing as a success.
      m_error_ = "Feil ved nedlasting av valutakurser: HTTP-status " + std::to_string(status);
      const std::string reason = request->StatusText();
      if (!reason.empty()) m_error_ += " " + reason;
      m_error_ += " fra " + address;
      return false;
    }
    rates_.SetDelimiter(';');
    rates_.SetLineTerminator('\n');
    rates_.LoadText(request->TakeResponseText());
    stats_.lines_read = rates_.LineCount();
    return true;
  } catch (const Failure& failure) {
    m_error_ = platform_.MessageText(failure.code());
  } catch (const std::bad_alloc&) {
    m_error_ = platform_.MessageText(codes::kOutOfMemory);
  }
  return false;
}

bool NorwegianFeed::CoveredByAnswer(std::string_view code, const NewestDays& newest) const {
  if (!period_start_) return true;
  const auto stored = newest.find(std::string(code));
  const std::optional<Date> start =
      Date::FromCivil(period_start_->year, period_start_->month, period_start_->day);
  return stored != newest.end() && (!start || stored->second.DateOnly() >= *start);
}

bool NorwegianFeed::AnswerCoversNewDays(const NewestDays& newest) const {
  if (!period_start_) return true;
  for (int64_t line = 1; line <= rates_.LineCount(); ++line) {
    const std::string_view code = rates_.FieldText(kFieldCode, line);
    // Only lines the import would take: the header and lines without a date are none.
    if (IsWritableCurrencyCode(code) && !CoveredByAnswer(code, newest) &&
        LineDate(rates_.FieldText(kFieldDate, line), platform_.regional()))
      return false;
  }
  return true;
}

bool NorwegianFeed::ImportRates() {
  const Regional& regional = platform_.regional();
  RowImport rows(us_.get(), platform_, parent_form_.get(), layout_, stats_, m_error_);
  if (!us_) throw Failure(codes::kNoObject, "Object variable not set");
  DatabaseGateway& db = us_->db();

  // The answer is ordered by currency, not by date: what is new is decided per currency.
  const std::optional<NewestDays> newest_by_code = NewestStoredDays(db, regional, m_error_);
  if (!newest_by_code) return false;
  // Of a narrowed answer only the currencies it brings up to date are written (see
  // AnswerCoversNewDays); any other would get its later days and a gap that no later run fills,
  // as each writes only what is newer than the newest day.
  const int64_t last = rates_.LineCount();
  int64_t line = 1;
  for (; line <= last; ++line) {
    const std::string_view code = rates_.FieldText(kFieldCode, line);
    if (IsWritableCurrencyCode(code)) {
      const auto date = LineDate(rates_.FieldText(kFieldDate, line), regional);
      const auto stored = newest_by_code->find(std::string(code));
      const bool is_new = date && CoveredByAnswer(code, *newest_by_code) &&
                          (stored == newest_by_code->end() || *date > stored->second);
      const Currency rate =
          is_new ? ParseFeedNumber(rates_.FieldText(kFieldRate, line)).value_or(Currency())
                 : Currency();
      if (is_new && !rate.IsZero() &&
          !rows.Add(
              SqlStatement::InsertRow(
                  kValutaDag, "vdato, kurs, kode, faktor",
                  SqlArgument::QuotedDate(regional.DateToText(*date), *date),
                  SqlArgument::Amount(rate), SqlArgument::Text(code),
                  SqlArgument::Integer(IsUnitsText(rates_.FieldText(kFieldUnit, line)) ? 1 : 100)),
              line))
        return false;
    }
    if (!rows.Step(line, last)) return false;
  }
  return rows.Finish(line);
}

}  // namespace zelkor
