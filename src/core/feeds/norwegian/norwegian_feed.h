#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/feeds/norwegian/request_period.h"
#include "core/feeds/run_stats.h"
#include "core/host/delimited_table.h"
#include "core/host/text_matrix.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// The Zelkor class: the Norwegian central bank's daily rates against NOK for the last three
// years (or from a given day), imported into c..valuta_dag, then the currency register refreshed
// from the newest day.
class NorwegianFeed {
 public:
  static constexpr const char* kDefaultBaseAddress = "https://data.norges-bank.no";
  static constexpr const char* kRequestPath =
      "/api/data/EXR/B..NOK.SP?startPeriod={startdate}&endPeriod={enddate}&format=csv&locale=no";

  explicit NorwegianFeed(Platform& platform) : platform_(platform) {}

  const std::string& m_error() const { return m_error_; }
  void set_m_error(std::string text) { m_error_ = std::move(text); }
  // Stores the context and loads its layout "valuta"; host failures pass on.
  void set_us(std::shared_ptr<UserContext> us);
  void set_parentForm(std::shared_ptr<HostWindow> window) { parent_form_ = std::move(window); }
  // Downloads and imports. Failures inside the import pass on to the caller.
  bool DownloadNew();
  // DownloadNew's two steps, for a host that does something between them (takes a lock, say).
  // The download reads the answer into memory and never throws; false with m_error set.
  bool DownloadRates();
  // Writes what the answer holds that the table lacks, then refreshes the register. Failures
  // pass on to the caller.
  bool ImportRates();

  // Scheme, host, port and optional path prefix that replace the bank's base address.
  void set_base_address(std::string base) { base_address_ = std::move(base); }
  // Asks the bank for the days from start on instead of the last three years: a host that has
  // read what it holds asks only for what it lacks. The bank answers a range without data with
  // HTTP 404; for such a request that is nothing new (an empty answer), not a failed download.
  void set_period_start(CivilDate start) { period_start_ = start; }
  // Back to the three years, for the next download.
  void clear_period_start() { period_start_.reset(); }
  // Whether the last answer brings a table whose newest stored days are newest fully up to
  // date: true for a three-year request; for a narrowed one, when each currency it names is
  // stored from the period start on. A currency new to the table, or stored only before the
  // start, has days before the range that were not asked for: its lines are not imported from
  // such an answer, and the host asks again for the three years.
  bool AnswerCoversNewDays(const NewestDays& newest) const;
  // A whole address used as it is instead of the built one (a local file, say).
  void set_fixed_address(std::string address) { fixed_address_ = std::move(address); }
  const std::string& request_address() const { return request_address_; }
  const RunStats& last_run() const { return stats_; }

 private:
  // Whether the answer holds every new line of the currency code for a table with newest.
  bool CoveredByAnswer(std::string_view code, const NewestDays& newest) const;

  Platform& platform_;
  std::string m_error_;
  std::shared_ptr<UserContext> us_;
  std::shared_ptr<HostWindow> parent_form_;
  TextMatrix layout_;
  DelimitedTable rates_;
  std::string request_address_;
  std::string base_address_ = kDefaultBaseAddress;
  std::string fixed_address_;
  std::optional<CivilDate> period_start_;  // none: the three years
  RunStats stats_;
};

}  // namespace zelkor
