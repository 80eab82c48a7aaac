/*
 * Drives the feed's two steps around one shared matrix. The download fills Matrix and remembers,
 * by cell text, which "dato" cells held a date. The import walks the matrix day by day and writes
 * to the daily-rate table only the rates it lacks, then refreshes the register. Each step runs
 * inside Step, and DownloadNew reaches Import only after Download returned true. Download resets
 * the run statistics and Import adds to them, so they describe both steps of one run.
 */
#include "core/feeds/danish/danish_feed.h"

#include <new>
#include <set>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "core/feeds/feed_text.h"
#include "core/register/currency_register.h"
#include "core/ui/status_window.h"
#include "core/util/convert.h"
#include "core/util/layout_text.h"

namespace zelkor {

// The matrix is made once here and never replaced, so a host holding Matrix() sees every later
// download in place.
DanishFeed::DanishFeed(Platform& platform)
    : platform_(platform), matrix_(std::make_shared<TextMatrix>()) {}

void DanishFeed::set_us(std::shared_ptr<UserContext> us) {
  us_ = std::move(us);
  layout_.SetMatrixText(TextOf(us_->GetLayout("valuta"), platform_.regional()));
  // An empty or absent "dkvalultaurl" entry falls back to the bank's history file; calling set_us
  // again re-reads the address from the new context's layout.
  source_address_ = LayoutText("dkvalultaurl", layout_);
  if (source_address_.empty()) source_address_ = kDefaultAddress;
}

void DanishFeed::SetError(const std::string& step, const std::string& description) {
  error_text_ = "Error in " + step + ":" + description;
}

template <typename Action>
bool DanishFeed::Step(Action action) {
  // Only Failure and standard exceptions are caught; both end as false with the "DownloadList"
  // step text, whichever step ran.
  try {
    return action();
  } catch (const Failure& failure) {
    SetError("DownloadList", failure.description());
  } catch (const std::exception& failure) {
    SetError("DownloadList", failure.what());
  }
  return false;
}

// The && skips the import when the download fails, so a failed download never reaches the
// database.
bool DanishFeed::DownloadNew() { return Download() && Import(); }

bool DanishFeed::Download() {
  stats_ = {};
  return Step([this] { return DownloadXmlRates(); });
}

bool DanishFeed::Import() {
  return Step([this] { return ImportRates(); });
}

SqlArgument DanishFeed::DayArgument(std::string_view cell) const {
  // A cell found in day_dates_ carries its Date into the statement; a cell not found there goes
  // with its text only.
  const auto found = day_dates_.find(cell);
  return SqlArgument::QuotedDate(
      cell, found == day_dates_.end() ? std::nullopt : std::optional<Date>(found->second));
}

bool DanishFeed::ImportRates() {
  try {
    const TextMatrix& m = *matrix_;
    const int date_column = m.FindColumn("dato", 1, 1);
    const int code_column = m.FindColumn("currency", 1, 1);
    const int factor_column = m.FindColumn("faktor", 1, 1);
    const int rate_column = m.FindColumn("rate", 1, 1);
    StatusWindow window(platform_, parent_form_.get());
    if (!us_) throw Failure(codes::kNoObject, "Object variable not set");
    DatabaseGateway& db = us_->db();
    const Regional& regional = platform_.regional();

    struct Rate {
      Currency rate;
      Currency factor;
    };
    // A rate or factor that does not parse reads as zero, which writable refuses, so such a row is
    // neither counted nor written.
    auto read_rate = [&](int row) {
      return Rate{ParseFeedNumber(m.TextArray(rate_column, row)).value_or(Currency()),
                  ParseFeedNumber(m.TextArray(factor_column, row)).value_or(Currency())};
    };
    auto writable = [](std::string_view code, const Rate& r) {
      return IsWritableCurrencyCode(code) && !r.factor.IsZero() && !r.rate.IsZero();
    };

    const int last = m.RowCount();
    for (int i = 2; i <= last; ++i) {
      const std::string_view d = m.TextArray(date_column, i);
      // A day is a run of equal adjacent "dato" texts; the same text again after another day
      // starts a new run and a new check.
      if (i == 2 || m.TextArray(date_column, i - 1) != d) {
        // First rate of a day: pass over the whole day when the table holds every rate of it,
        // or when its date text is no date.
        int end = i;
        std::set<std::string> codes;
        for (; end <= m.RowCount() && m.TextArray(date_column, end) == d; ++end) {
          const std::string_view code = Trimmed(m.TextArray(code_column, end));
          if (writable(code, read_rate(end))) codes.emplace(code);
        }
        // For example, a day of USD, EUR and SEK with all three stored gives a distinct count of
        // 3, equal to codes.size(), and the whole run is passed over with one query; with only EUR
        // stored the count is 1, and each row is checked on its own.
        bool complete = codes.empty() || no_dates_.contains(d);
        if (!complete) {
          // Distinct codes: a table without a unique key may hold one rate twice, and two
          // rows of one code must not stand in for another code's missing rate.
          SqlStatement query("select count(distinct kode) as it from ");
          query << kValutaDag << " where vdato = " << DayArgument(d) << " and kode in (";
          std::string_view separator;
          for (const std::string& code : codes) {
            query << separator << SqlArgument::Text(code);
            separator = ",";
          }
          query << ")";
          complete = WholeNumberOf(db.getsql(query, "it", 0), regional) ==
                     static_cast<int32_t>(codes.size());
        }
        if (complete) {
          // Setting i to end - 1 lets the loop's ++i land on the next day's first row.
          i = end - 1;
          // The comma expression records the cancellation and returns false; rows written so far
          // stay in the table.
          if (window.m_cancel()) return stats_.cancelled = true, false;
          window.Progress(PercentOf(i, m.RowCount()));
          platform_.DoEvents();
          continue;
        }
      }

      const std::string_view c = Trimmed(m.TextArray(code_column, i));
      const Rate r = read_rate(i);
      // A rate it may not write is passed over before it is looked up: PostgreSQL refuses a
      // code that is not text in the lookup as in the row.
      if (writable(c, r)) {
        SqlStatement count("select count(*) as it from ");
        count << kValutaDag << " where vdato = " << DayArgument(d)
              << " and kode = " << SqlArgument::Text(c);
        // The insert happens only when no row of that day and code exists, so a rerun or a part
        // day writes just what is missing.
        if (WholeNumberOf(db.getsql(count, "it", 0), regional) == 0) {
          const SqlStatement statement = SqlStatement::InsertRow(
              kValutaDag, "vdato, kurs, kode, faktor", DayArgument(d), SqlArgument::Amount(r.rate),
              SqlArgument::Text(c), SqlArgument::Amount(r.factor));
          if (!db.execute(statement)) {
            // i is the matrix row of the refused rate, header included, so the error names the
            // line as the matrix holds it.
            error_text_ = UpdateErrorText(layout_, i, db.m_error());
            return false;
          }
          ++stats_.rows_written;
        }
      }
      if (window.m_cancel()) return stats_.cancelled = true, false;
      window.Progress(PercentOf(i, m.RowCount()));
      platform_.DoEvents();
    }

    // The refresh gets the whole matrix and may set the error text; its result is the import's
    // result.
    const RegisterRefresh refresh = RefreshRegister(*us_, platform_, matrix_.get(), error_text_);
    stats_.currencies_refreshed = refresh.refreshed;
    return refresh.result;
  } catch (const Failure& failure) {
    stats_.unexpected_failure = failure.description();
    return false;  // an unexpected failure leaves the error text as it was
  } catch (const std::bad_alloc&) {
    stats_.unexpected_failure = platform_.MessageText(codes::kOutOfMemory);
    return false;
  }
}

}  // namespace zelkor
