#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/feeds/run_stats.h"
#include "core/feeds/swedish/json_records.h"
#include "core/feeds/swedish/riksbank_series.h"
#include "core/host/text_matrix.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// One day's rate of a currency, for the units the currency is stored for.
struct RiksbankRate {
  Date day;
  Currency rate;
};

// The Riksbank's rates against SEK from its SWEA API (JSON), imported into c..valuta_dag as the
// krona for faktor units of each currency, then the currency register refreshed from the newest
// day. The download asks what the plan says (see RiksbankPlan), obeying the bank's rate limit;
// the import writes, of what the answers hold, each currency's days after its newest stored
// one. The answers, once downloaded, are only read: the feed of each database reads its own.
class RiksbankFeed {
 public:
  static constexpr const char* kDefaultBaseAddress = "https://api.riksbank.se";
  static constexpr const char* kApiPath = "/swea/v1";
  static constexpr const char* kKeyHeader = "Ocp-Apim-Subscription-Key";
  // The longest wait the bank's rate limit may ask for before a request is tried again.
  static constexpr std::chrono::seconds kLongestLimitWait{120};
  // The wait when a 429 names none.
  static constexpr std::chrono::seconds kDefaultLimitWait{60};

  explicit RiksbankFeed(Platform& platform) : platform_(platform) {}

  const std::string& m_error() const { return m_error_; }
  // Stores the context and loads its layout "valuta"; host failures pass on.
  void set_us(std::shared_ptr<UserContext> us);
  void set_parentForm(std::shared_ptr<HostWindow> window) { parent_form_ = std::move(window); }

  // Scheme, host, port and optional path prefix that replace the bank's base address; the
  // requests go under kApiPath below it.
  void set_base_address(std::string base) { base_address_ = std::move(base); }
  // The subscription key sent with every request; empty: none (the bank's tighter limit). It is
  // never part of an address, an error text or a warning.
  void set_key(std::string key) { key_ = std::move(key); }
  void set_plan(RiksbankPlan plan) { plan_ = std::move(plan); }
  // How long the whole download may take, the rate limit's waits included.
  void set_time_limit(std::chrono::seconds limit) { time_limit_ = limit; }

  // Downloads what the plan asks for into memory. Never throws: false with m_error set.
  bool DownloadRates();
  // Writes each currency's days after its newest stored one, then refreshes the register.
  // Failures of the database pass on to the caller.
  bool ImportRates();

  const RunStats& last_run() const { return stats_; }
  // Values of the answers passed over (no date, no number, no code): what and where, a line each.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // How many requests went out and how long the rate limit made the download wait.
  int requests_made() const { return requests_made_; }
  double seconds_waited() const { return seconds_waited_; }

 private:
  enum class Got { kRecords, kNoContent, kFailed };
  // GETs path under the API, waiting out the bank's rate limit; the answer's records in records.
  Got Get(const std::string& path, std::vector<JsonRecord>& records);
  bool WaitForLimit(std::chrono::seconds wait);
  bool PastDeadline(std::chrono::seconds more) const;
  double Elapsed() const;
  void Warn(std::string text);
  void ShowStatus(const std::string& text);
  void ReadObservations(const SeriesRequest& request, const std::vector<JsonRecord>& records);

  class Progress;

  Platform& platform_;
  std::string m_error_;
  std::shared_ptr<UserContext> us_;
  std::shared_ptr<HostWindow> parent_form_;
  TextMatrix layout_;
  std::string base_address_ = kDefaultBaseAddress;
  std::string key_;
  RiksbankPlan plan_;
  std::chrono::seconds time_limit_{900};
  double started_ = 0;  // the platform's clock at the download's start, in seconds
  Progress* progress_ = nullptr;
  // Each currency's rates as the answers hold them, oldest first.
  std::map<std::string, std::vector<RiksbankRate>, std::less<>> rates_;
  RunStats stats_;
  std::vector<std::string> warnings_;
  int requests_made_ = 0;
  double seconds_waited_ = 0;
};

}  // namespace zelkor
