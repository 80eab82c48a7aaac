#pragma once

#include <memory>
#include <string>

#include "core/feeds/run_stats.h"
#include "core/host/delimited_table.h"
#include "core/host/text_matrix.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// The Zelkor class: the Norwegian central bank's daily rates against NOK for the last three
// years, imported into c..valuta_dag, then the currency register refreshed from the newest day.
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
  // A whole address used as it is instead of the built one (a local file, say).
  void set_fixed_address(std::string address) { fixed_address_ = std::move(address); }
  const std::string& request_address() const { return request_address_; }
  const RunStats& last_run() const { return stats_; }

 private:
  Platform& platform_;
  std::string m_error_;
  std::shared_ptr<UserContext> us_;
  std::shared_ptr<HostWindow> parent_form_;
  TextMatrix layout_;
  DelimitedTable rates_;
  std::string request_address_;
  std::string base_address_ = kDefaultBaseAddress;
  std::string fixed_address_;
  RunStats stats_;
};

}  // namespace zelkor
