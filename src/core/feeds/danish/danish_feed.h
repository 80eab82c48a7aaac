#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/feeds/run_stats.h"
#include "core/host/text_matrix.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// The dkZelkor class: an XML rate file, in the "Cube" layout or the Danish central bank's own
// ("exchangerates"), parsed into Matrix, the rates the daily-rate table lacks written one by one,
// the register refreshed from the newest day.
class DanishFeed {
 public:
  // The bank's history file (the last five business days), used when the layout names none.
  static constexpr const char* kDefaultAddress =
      "https://www.nationalbanken.dk/api/currencyratesxmlhistory";

  explicit DanishFeed(Platform& platform);

  void set_parentForm(std::shared_ptr<HostWindow> window) { parent_form_ = std::move(window); }
  // Stores the context, loads its layout "valuta" and takes the source address from it.
  void set_us(std::shared_ptr<UserContext> us);
  const std::string& Errormessage() const { return error_text_; }
  // The same matrix for the feed's whole life; a download clears and refills it in place.
  const std::shared_ptr<TextMatrix>& Matrix() const { return matrix_; }
  // Never throws: every failure ends in false and a text.
  bool DownloadNew();
  // DownloadNew's two steps, for a host that does something between them (takes a lock, say);
  // neither throws. The download fetches the file and parses it into Matrix.
  bool Download();
  // Writes the rates of Matrix that the table lacks, then refreshes the register.
  bool Import();

  const std::string& source_address() const { return source_address_; }
  void set_source_address(std::string address) { source_address_ = std::move(address); }
  const RunStats& last_run() const { return stats_; }

  // The download step alone: fetches the file and parses it into Matrix. A file that holds no
  // rate in either layout is a failed download.
  bool DownloadXmlRates();

 private:
  void SetError(const std::string& step, const std::string& description);
  // Runs a step of DownloadNew; a failure that escapes it becomes the error text.
  template <typename Action>
  bool Step(Action action);
  class RateFileWalk;
  // The column of that name, made at the end of the header row when there is none yet.
  int ColumnFor(std::string_view name, int& row);
  void StoreValue(std::string_view name, std::string& text, int& row);
  // The "dato" cell of a date text: the date in the short date form, or, when the text is no
  // date, the text as it came, remembered so that the import passes its rates over.
  std::string DateCell(std::string text);
  // A "dato" cell as a statement's date: the cell's text, and the date it was made from.
  SqlArgument DayArgument(std::string_view cell) const;
  bool ImportRates();

  Platform& platform_;
  std::string error_text_;
  std::shared_ptr<TextMatrix> matrix_;
  // The "dato" texts of the last download that are no date.
  std::set<std::string, std::less<>> no_dates_;
  // The dates of the "dato" cells of the last download, by their text.
  std::map<std::string, Date, std::less<>> day_dates_;
  TextMatrix layout_;
  std::shared_ptr<UserContext> us_;
  std::string source_address_;
  std::shared_ptr<HostWindow> parent_form_;
  RunStats stats_;
};

}  // namespace zelkor
