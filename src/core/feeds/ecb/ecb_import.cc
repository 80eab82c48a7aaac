/*
 * Writes one database's missing ECB days. Run reads the newest stored day of each currency and
 * fixes one factor per currency from the answer. It then walks the days oldest first and hands
 * each new, writable, non-euro quote to a RowImport as a kValutaDag insert of the euro for the
 * factor's units. RowImport is stepped once per day and finished at the end.
 */
#include "core/feeds/ecb/ecb_import.h"

#include <map>
#include <optional>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/feeds/ecb/euro_rate.h"
#include "core/feeds/feed_text.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/feeds/row_import.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

constexpr std::string_view kEuro = "EUR";

// One factor per currency for the whole answer: the table's, or the rule's on the newest rate
// of the currency the answer holds.
std::map<std::string, int, std::less<>> FactorExponents(const EcbAnswer& answer) {
  std::map<std::string, int, std::less<>> exponents;
  // Walking from the newest day means the first readable rate met for a code is its newest. An
  // unreadable rate is passed over, so an older readable one can still set the factor.
  for (auto day = answer.days.rbegin(); day != answer.days.rend(); ++day) {
    for (const EcbQuote& quote : day->quotes) {
      if (exponents.contains(quote.code)) continue;
      if (const std::optional<EcbRateText> rate = ReadEcbRate(quote.rate))
        exponents.emplace(quote.code, EcbFactorExponent(quote.code, *rate));
    }
  }
  return exponents;
}

}  // namespace

bool EcbImport::Run(const EcbAnswer& answer, CivilDate keep_from) {
  stats_ = {};
  // This counts every quote of the answer, including the ones skipped below.
  stats_.lines_read = answer.quotes;
  if (!us_) throw Failure(codes::kNoObject, "Object variable not set");
  DatabaseGateway& db = us_->db();
  const Regional& regional = platform_.regional();
  TextMatrix layout;
  layout.SetMatrixText(TextOf(us_->GetLayout("valuta"), regional));

  // An unreadable table must never pass for an empty one.
  const std::optional<NewestDays> newest = NewestStoredDays(db, regional, error_);
  if (!newest) return false;
  const std::map<std::string, int, std::less<>> exponents = FactorExponents(answer);
  // An invalid keep_from leaves first_kept empty, and then every dated day is kept.
  const std::optional<Date> first_kept =
      Date::FromCivil(keep_from.year, keep_from.month, keep_from.day);

  RowImport rows(us_.get(), platform_, parent_form_.get(), layout, stats_, error_);
  // Every quote is counted in answer order, skipped or not, so the numbers passed to rows.Add and
  // rows.Step are positions in the answer.
  int64_t quote_number = 0;
  for (const EcbDay& day : answer.days) {
    const std::optional<Date> date = Date::FromCivil(day.day.year, day.day.month, day.day.day);
    // A day that Date cannot hold is never written, which also guards the *date dereferences
    // below.
    const bool kept = date && (!first_kept || *date >= *first_kept);
    for (const EcbQuote& quote : day.quotes) {
      ++quote_number;
      if (!kept || quote.code == kEuro || !IsWritableCurrencyCode(quote.code)) continue;
      const auto stored = newest->find(quote.code);
      // Only days after the currency's newest stored day are written; a currency with nothing
      // stored gets every kept day.
      if (stored != newest->end() && !(*date > stored->second)) continue;
      const auto exponent = exponents.find(quote.code);
      const std::optional<EcbRateText> rate = ReadEcbRate(quote.rate);
      // A missing exponent means no rate of this code could be read anywhere in the answer.
      const std::optional<Currency> euro = rate && exponent != exponents.end()
                                               ? EuroPerUnits(*rate, exponent->second)
                                               : std::nullopt;
      if (!euro) continue;  // no rate, or one that is zero at four decimals
      if (!rows.Add(
              SqlStatement::InsertRow(kValutaDag, "vdato, kurs, kode, faktor",
                                      SqlArgument::QuotedDate(regional.DateToText(*date), *date),
                                      SqlArgument::Amount(*euro), SqlArgument::Text(quote.code),
                                      SqlArgument::Amount(FactorAmount(exponent->second))),
              quote_number))
        return false;
    }
    // Called once per day, after that day's quotes; false ends the run with false.
    if (!rows.Step(quote_number, answer.quotes)) return false;
  }
  return rows.Finish(quote_number);
}

}  // namespace zelkor
