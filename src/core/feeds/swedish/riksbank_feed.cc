/*
 * Downloads the Riksbank's currency series as JSON and imports their new days into c..valuta_dag.
 * DownloadRates lists either all series or each series' newest observation, lets the plan pick the
 * ranges, and fetches each range through Get. It keeps the valid observations per currency in
 * rates_, sorted by day. ImportRates then compares them with the newest stored day of each
 * currency and hands the new ones to RowImport. Get retries after an HTTP 429 with the wait the
 * bank names, within the run's time limit. Values the answers hold wrong become warnings rather
 * than failing the run.
 */
#include "core/feeds/swedish/riksbank_feed.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "core/base/failure.h"
#include "core/base/iso_date.h"
#include "core/feeds/feed_text.h"
#include "core/feeds/norwegian/request_period.h"
#include "core/feeds/row_import.h"
#include "core/feeds/swedish/json_records.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

constexpr std::chrono::milliseconds kWaitPiece{250};
// Enough to tell what the answers hold wrong; the rest are counted.
constexpr size_t kWarningsShown = 20;

// The day of a date text of the bank's ("2026-12-11", or with a time of day after it).
std::optional<CivilDate> RiksbankDayOf(const std::string* text) {
  // Null when the caller's lookup found no string; any time of day that ReadIsoDate finds after
  // the date is read into time and dropped.
  if (!text) return std::nullopt;
  std::string_view time;
  const std::optional<Date> date = ReadIsoDate(*text, &time);
  if (!date) return std::nullopt;
  return date->Civil();
}

// The seconds a 429's message names: "Rate limit is exceeded. Try again in 54 seconds."
std::optional<int64_t> SecondsInMessage(std::string_view message) {
  // from_chars reads the digits after the lead and stops at the first non-digit, so "Try again in
  // 54 seconds." gives 54. A message without the lead, or with no digits after it, gives nullopt,
  // and a leading minus is turned down by the sign check.
  constexpr std::string_view kLead = "again in ";
  const size_t lead = message.find(kLead);
  if (lead == std::string_view::npos) return std::nullopt;
  const std::string_view rest = message.substr(lead + kLead.size());
  int64_t seconds = 0;
  const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
  if (read.ec != std::errc() || seconds < 0) return std::nullopt;
  return seconds;
}

// Retry-After in delta-seconds (the only form a rate limit of seconds uses).
std::optional<int64_t> RetryAfterSeconds(std::string_view value) {
  int64_t seconds = 0;
  // Unlike the message, the whole header must be digits: "7" gives 7, while "7s" or an HTTP date
  // stop early and give nullopt.
  const auto read = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (value.empty() || read.ec != std::errc() || read.ptr != value.data() + value.size() ||
      seconds < 0)
    return std::nullopt;
  return seconds;
}

double RiksbankClockSeconds(Date utc) {
  // Whole days of the date's serial times 86400 plus the seconds of the day; only differences of
  // two readings are used, as elapsed seconds.
  return utc.DateOnly().serial() * 86400.0 + static_cast<double>(utc.SecondsOfDay());
}

}  // namespace

// The download's progress line: how many series are in, and the rate limit's waits. Cancel
// stops the download between requests and during a wait.
class RiksbankFeed::Progress final : public ProgressEvents {
 public:
  Progress(Platform& platform, const HostWindow* owner)
      : view_(platform.ShowProgress(owner, *this)) {}
  // The view may be null when the platform shows none; every use checks it.
  ~Progress() override {
    if (view_) view_->Close();
  }
  void OnActivate() override {}
  void OnCancel() override { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  // percent below 0 keeps the bar where it is.
  void Show(int percent, const std::string& text) {
    // The bar is capped at 100, and a negative percent changes only the text, as ShowStatus and
    // the wait's countdown use it.
    if (percent >= 0) percent_ = std::min(percent, 100);
    if (!view_) return;
    view_->SetBar(percent_);
    view_->SetStatusText(" " + text);  // after the bar, as the time-left line stands
  }

 private:
  std::unique_ptr<ProgressView> view_;
  int percent_ = 0;
  bool cancelled_ = false;
};

void RiksbankFeed::set_us(std::shared_ptr<UserContext> us) {
  us_ = std::move(us);
  // us must not be null: it is dereferenced here to load the layout that RowImport uses for the
  // text of a refused row.
  layout_.SetMatrixText(TextOf(us_->GetLayout("valuta"), platform_.regional()));
}

double RiksbankFeed::Elapsed() const { return RiksbankClockSeconds(platform_.UtcNow()) - started_; }

bool RiksbankFeed::PastDeadline(std::chrono::seconds more) const {
  // Example: with a 60 s limit, a fresh start and a wait of 120 s, the test is 0 + 120 > 60, so
  // Get fails before sleeping.
  return Elapsed() + static_cast<double>(more.count()) > static_cast<double>(time_limit_.count());
}

void RiksbankFeed::Warn(std::string text) {
  // The first kWarningsShown texts are kept and the next is replaced by a single note; later ones
  // are dropped, so warnings() never holds more than 21 lines.
  if (warnings_.size() < kWarningsShown) {
    warnings_.push_back(std::move(text));
  } else if (warnings_.size() == kWarningsShown) {
    warnings_.push_back("further values passed over are not shown");
  }
}

void RiksbankFeed::ShowStatus(const std::string& text) {
  if (progress_) progress_->Show(-1, text);
}

bool RiksbankFeed::WaitForLimit(std::chrono::seconds wait) {
  const std::string reason = key_.empty() ? "the bank's limit for requests without a key"
                                          : "the bank's limit for requests";
  // Sleeps in pieces of at most 250 ms, showing the seconds left rounded up and checking Cancel
  // after each piece, so a press ends the wait within one piece. A 7 s wait shows 7, 6 and so on
  // down to 1 in its last second, and seconds_waited_ grows by each piece slept.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
  while (left.count() > 0) {
    const auto whole = std::chrono::ceil<std::chrono::seconds>(left).count();
    if (progress_) progress_->Show(-1, "waiting " + std::to_string(whole) + " s: " + reason);
    const auto piece = std::min(left, kWaitPiece);
    platform_.Sleep(piece);
    seconds_waited_ += std::chrono::duration<double>(piece).count();
    left -= piece;
    platform_.DoEvents();
    if (progress_ && progress_->cancelled()) return false;
  }
  return true;
}

RiksbankFeed::Got RiksbankFeed::Get(const std::string& path, std::vector<JsonRecord>& records) {
  const std::string address = base_address_ + kApiPath + path;
  for (;;) {
    // Each attempt, the first and every retry after a 429, builds a new request, and
    // requests_made_ counts them all.
    auto request = platform_.CreateHttpRequest();
    request->Open("GET", address);
    if (!key_.empty()) request->SetRequestHeader(kKeyHeader, key_);
    request->Send();
    ++requests_made_;
    const int status = request->Status();
    // A 204 returns before any parsing, with records left as the caller passed them.
    if (status == 204) return Got::kNoContent;  // no observations in the range

    JsonRecords answer;
    bool is_json = true;
    // Only a Failure marks the body as no JSON. The status checks below still run, so a 429 or 401
    // without a JSON body is handled by its status.
    try {
      request->ReadJson(answer);
    } catch (const Failure&) {
      is_json = false;
    }
    // An error answer is one object, which JsonRecords keeps as a single record, so its message is
    // the first record's "message" string.
    const std::string* message =
        answer.records().empty() ? nullptr : answer.records().front().String("message");
    std::string bank_text = message ? *message : "";
    // The bank's own words go into error texts; a key they might repeat does not.
    if (!key_.empty()) ReplaceAll(bank_text, key_, "(the key)");

    if (status == 429) {
      // Retry-After is used first, then the message, then kDefaultLimitWait. The result is held to
      // 1..kLongestLimitWait, so a message of 3600 s gives a 120 s wait and a Retry-After of 0
      // gives a wait of 1 s.
      std::optional<int64_t> seconds = RetryAfterSeconds(request->ResponseHeader("Retry-After"));
      if (!seconds && message) seconds = SecondsInMessage(*message);
      // At least a second: a wait of none would ask again at once, as often as the time allows.
      const std::chrono::seconds wait = std::clamp<std::chrono::seconds>(
          std::chrono::seconds(seconds.value_or(kDefaultLimitWait.count())),
          std::chrono::seconds(1), kLongestLimitWait);
      // The deadline is checked before the wait, so a wait that would pass the limit costs no
      // sleep. The address in the error holds no key, since the key travels only in a header.
      if (PastDeadline(wait)) {
        m_error_ = "the Riksbank's rate limit asks for a wait of " + std::to_string(wait.count()) +
                   " s, which would pass the time limit of " + std::to_string(time_limit_.count()) +
                   " s for the download (" + address + ")";
        if (key_.empty()) m_error_ += "; a key (ZELKOR_RIKSBANK_KEY) lifts the limit";
        return Got::kFailed;
      }
      if (!WaitForLimit(wait)) {
        stats_.cancelled = true;
        m_error_ = "cancelled while waiting for the Riksbank's rate limit";
        return Got::kFailed;
      }
      // After a completed wait, the loop asks the same address again with a fresh request.
      continue;
    }
    if (status == 401 || status == 403) {
      m_error_ = key_.empty()
                     ? "the Riksbank refused the request (HTTP " + std::to_string(status) + ")"
                     : "the Riksbank refused the key (HTTP " + std::to_string(status) +
                           "): give a valid key in ZELKOR_RIKSBANK_KEY or the credential "
                           "riksbank-key";
      if (!bank_text.empty()) m_error_ += ": " + bank_text;
      return Got::kFailed;
    }
    if (status < 200 || status > 299) {
      m_error_ = "the Riksbank answered HTTP status " + std::to_string(status);
      const std::string reason = request->StatusText();
      if (!reason.empty()) m_error_ += " " + reason;
      m_error_ += " from " + address;
      if (!bank_text.empty()) m_error_ += ": " + bank_text;
      return Got::kFailed;
    }
    // A 2xx other than 204 must be a JSON array at the top: a single object is refused here, even
    // when it is valid JSON.
    if (!is_json || !answer.top_level_array()) {
      m_error_ = "the Riksbank's answer from " + address +
                 (is_json ? " is no list of records" : " is no JSON document");
      return Got::kFailed;
    }
    if (answer.skipped() > 0)
      Warn(std::to_string(answer.skipped()) +
           " values that are no records passed over in the answer from " + address);
    records = answer.records();
    return Got::kRecords;
  }
}

void RiksbankFeed::ReadObservations(const SeriesRequest& request,
                                    const std::vector<JsonRecord>& records) {
  // Units scale the bank's rate to the stored faktor: the test's JPY value 0.06823 is stored as
  // 6.823 with faktor 100.
  const int units = UnitsOfCurrency(request.code);
  // The currency's entry is created even when no record passes, so a currency asked for always
  // appears in rates_.
  std::vector<RiksbankRate>& rates = rates_[request.code];
  for (const JsonRecord& record : records) {
    // Every record counts as read, the ones passed over below included.
    ++stats_.lines_read;
    // The date must be a JSON string and the value a JSON number: a numeric date or a quoted value
    // is passed over, not converted.
    const std::string* date_text = record.String("date");
    const std::optional<CivilDate> day = RiksbankDayOf(date_text);
    const std::optional<Date> date =
        day ? Date::FromCivil(day->year, day->month, day->day) : std::nullopt;
    if (!date) {
      Warn(request.series_id + ": an observation whose date is no date passed over" +
           (date_text ? " (\"" + *date_text + "\")" : std::string()));
      continue;
    }
    const std::string* value = record.Number("value");
    const std::optional<Currency> rate = value ? RateForUnits(*value, units) : std::nullopt;
    // nullopt covers a missing or null value, and one that RateForUnits turns down, such as the
    // test's -1.
    if (!rate) {
      Warn(request.series_id + " " + IsoDateText(*day) +
           ": a value that is no rate above zero passed over");
      continue;
    }
    rates.push_back({*date, *rate});
  }
}

bool RiksbankFeed::DownloadRates() {
  // Every run starts from empty state, so the getters describe only the last run and a second
  // download never merges with the first.
  stats_ = {};
  rates_.clear();
  warnings_.clear();
  requests_made_ = 0;
  seconds_waited_ = 0;
  m_error_.clear();
  started_ = RiksbankClockSeconds(platform_.UtcNow());
  try {
    Progress progress(platform_, parent_form_.get());
    progress_ = &progress;
    // Reset is declared after progress, so it is destroyed first. It nulls progress_ on every
    // exit, a throw included, before the window that progress_ points at goes away.
    struct Reset {
      Progress*& progress;
      ~Reset() { progress = nullptr; }
    } reset{progress_};

    std::vector<JsonRecord> records;
    std::vector<SeriesRequest> requests;
    // A first run lists all series and lets the plan choose; other runs ask only for the newest
    // observation of each series of the currency group.
    if (plan_.everything) {
      ShowStatus("asking the Riksbank which series there are");
      const Got got = Get("/Series", records);
      if (got == Got::kFailed) return false;
      std::vector<RiksbankSeries> series;
      for (const JsonRecord& record : records) {
        const std::string* id = record.String("seriesId");
        // The group as a number, or as its digits in a text.
        const std::string* group = record.Number("groupId");
        if (!group) group = record.String("groupId");
        if (!id || !group) continue;  // not a series the feed can tell anything of
        RiksbankSeries one{*id, 0, false, RiksbankDayOf(record.String("observationMaxDate"))};
        // from_chars reads the group's leading digits whether the group came as a number or as a
        // text; when no digits are there, one.group stays 0.
        std::from_chars(group->data(), group->data() + group->size(), one.group);
        const JsonScalar* closed = record.Find("seriesClosed");
        // Only a JSON boolean true marks the series closed; a string "true" does not.
        one.closed = closed && closed->kind == JsonScalar::Kind::kBool && closed->text == "true";
        // A currency-group series without a code is warned of but still handed to the plan.
        if (one.group == kRiksbankCurrencyGroup && !CurrencyOfSeries(one.id))
          Warn("series " + one.id + " of the currency group names no currency code: passed over");
        series.push_back(std::move(one));
      }
      requests = plan_.FirstRunRequests(series);
    } else {
      ShowStatus("asking the Riksbank for the newest day of each series");
      const Got got =
          Get("/Observations/Latest/ByGroup/" + std::to_string(kRiksbankCurrencyGroup), records);
      if (got == Got::kFailed) return false;
      std::vector<RiksbankLatest> latest;
      for (const JsonRecord& record : records) {
        const std::string* id = record.String("seriesId");
        const std::optional<CivilDate> day = RiksbankDayOf(record.String("date"));
        // A record without a seriesId is dropped without a warning; one without a code or a date
        // is warned of below.
        if (!id) continue;
        if (!CurrencyOfSeries(*id)) {
          Warn("series " + *id + " of the currency group names no currency code: passed over");
          continue;
        }
        if (!day) {
          Warn(*id + ": a newest observation whose date is no date passed over");
          continue;
        }
        const std::string* value = record.Number("value");
        // A missing value travels on as an empty text.
        latest.push_back({*id, *day, value ? *value : ""});
      }
      std::vector<RiksbankLatest> taken;
      requests = plan_.CatchUpRequests(latest, &taken);
      // The newest observation is all a series lacks: it is read as a series' answer would be.
      for (const RiksbankLatest& one : taken) {
        JsonRecord observation;
        observation.Add("date", {JsonScalar::Kind::kString, IsoDateText(one.day)});
        observation.Add("value", {JsonScalar::Kind::kNumber, one.value});
        // Wrapping the newest observation as a one-record answer puts it through the same checks
        // and warnings as a downloaded one.
        ReadObservations({one.id, *CurrencyOfSeries(one.id), one.day}, {observation});
      }
      if (requests.empty() && taken.empty()) stats_.nothing_new = true;
    }

    // Every range ends today; only its start differs from series to series.
    const std::string to = IsoDateText(plan_.today);
    for (size_t k = 0; k < requests.size(); ++k) {
      const SeriesRequest& request = requests[k];
      // The bar shows the share of series begun: with 3 requests it reads 0, 33 and 66 before
      // each, and 100 after the last.
      progress.Show(static_cast<int>(k * 100 / requests.size()),
                    "series " + std::to_string(k + 1) + " of " + std::to_string(requests.size()) +
                        ": " + request.series_id);
      platform_.DoEvents();
      // Cancel is checked here between requests; during a rate-limit wait, WaitForLimit checks it
      // itself.
      if (progress.cancelled()) {
        stats_.cancelled = true;
        m_error_ = "cancelled during the download";
        return false;
      }
      records.clear();
      const Got got =
          Get("/Observations/" + request.series_id + "/" + IsoDateText(request.from) + "/" + to,
              records);
      if (got == Got::kFailed) return false;
      if (got == Got::kRecords) ReadObservations(request, records);
      // An empty range still adds the currency to rates_, with no rates, as a record-less answer
      // would.
      if (got == Got::kNoContent) rates_.try_emplace(request.code);
    }
    progress.Show(100, "downloaded");
    // Sorting puts each currency oldest first, the order ImportRates relies on to write a repeated
    // day only once.
    for (auto& [code, rates] : rates_) {
      std::sort(rates.begin(), rates.end(),
                [](const RiksbankRate& a, const RiksbankRate& b) { return a.day < b.day; });
    }
    return true;
  } catch (const Failure& failure) {
    m_error_ = "download from the Riksbank failed: " + failure.description();
  } catch (const std::bad_alloc&) {
    m_error_ = platform_.MessageText(codes::kOutOfMemory);
  }
  return false;
}

bool RiksbankFeed::ImportRates() {
  const Regional& regional = platform_.regional();
  // ImportRates needs set_us; without it, it throws instead of returning false.
  if (!us_) throw Failure(codes::kNoObject, "Object variable not set");
  DatabaseGateway& db = us_->db();
  const std::optional<NewestDays> newest = NewestStoredDays(db, regional, m_error_);
  if (!newest) return false;
  const bool any_observation = std::any_of(rates_.begin(), rates_.end(),
                                           [](const auto& entry) { return !entry.second.empty(); });
  // An empty table with nothing downloaded is a failure, since nothing is stored and nothing can
  // be written. With stored days and no observations, the run goes on and only refreshes the
  // register.
  if (newest->empty() && !any_observation) {
    m_error_ =
        "the Riksbank has no observations of any currency series for the days asked: nothing "
        "was written";
    return false;
  }

  RowImport rows(us_.get(), platform_, parent_form_.get(), layout_, stats_, m_error_);
  int64_t total = 0;
  // total counts every currency's rates, those of unwritable codes too, which done never reaches;
  // Finish sets the bar to 100 at the end.
  for (const auto& [code, rates] : rates_) total += static_cast<int64_t>(rates.size());
  int64_t done = 0;
  for (const auto& [code, rates] : rates_) {
    if (!IsWritableCurrencyCode(code)) continue;
    const auto stored = newest->find(code);
    const int units = UnitsOfCurrency(code);
    std::optional<Date> last_written;
    // Example: EUR stored up to 2026-12-10, with rates for 12-10, 12-11 and 12-11, writes only the
    // first 12-11. The 12-10 is not after the stored day, and the second 12-11 is not after
    // last_written.
    for (const RiksbankRate& rate : rates) {
      ++done;
      // The answers are each currency's, oldest first; a day the answer repeats is written once.
      const bool is_new = (stored == newest->end() || rate.day > stored->second) &&
                          (!last_written || rate.day > *last_written);
      if (is_new) {
        // done serves as the row's line, so a refused batch reports the line of the rate that
        // filled it.
        if (!rows.Add(SqlStatement::InsertRow(
                          kValutaDag, "vdato, kurs, kode, faktor",
                          SqlArgument::QuotedDate(regional.DateToText(rate.day), rate.day),
                          SqlArgument::Amount(rate.rate), SqlArgument::Text(code),
                          SqlArgument::Integer(units)),
                      done))
          return false;
        last_written = rate.day;
      }
      // Step runs after every rate, written or not, so Cancel is seen even while old days are
      // skipped.
      if (!rows.Step(done, total)) return false;
    }
  }
  // done is passed as the last line, for the error of the final, partial batch.
  return rows.Finish(done);
}

}  // namespace zelkor
