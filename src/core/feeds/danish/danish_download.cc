// The download step of dkZelkor: the rate file fetched and read into Matrix, in either of the
// two layouts the file comes in.

#include <algorithm>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/register/date_text.h"

namespace zelkor {

namespace {

constexpr const char* kMsxmlMissing =
    "MSXML er ikke tilgjengelig. Systemet kan derfor ikke fortsette med nedlasting av filer.\r\r"
    "Tips: Installer Internet Explorer versjon 6 eller nyere og pr\xC3\xB8v p\xC3\xA5 nytt.";
constexpr const char* kDownloadFailed = "Feil ved nedlasting av filer fra Internet : ";
// The rate file quotes every currency per 100 units, whatever its code.
constexpr Currency kRateFactor = Currency::FromScaled(100 * Currency::kScale);

// The bank's own layout of its daily file, by the document element's name; its days and rates
// and what their values are called in the "Cube" layout, in the order that layout has them.
constexpr std::string_view kBankRoot = "exchangerates";
constexpr std::string_view kBankDay = "dailyrates";
constexpr std::string_view kBankRate = "currency";
struct ValueName {
  std::string_view bank;
  std::string_view cube;
};
constexpr ValueName kBankValues[] = {{"rate", "rate"}, {"code", "currency"}, {"desc", "name"}};

// True when some row of the matrix holds a currency code with its rate.
bool HoldsRate(const TextMatrix& matrix) {
  const int code_column = matrix.FindColumn("currency", 1, 1);
  const int rate_column = matrix.FindColumn("rate", 1, 1);
  if (code_column == 0 || rate_column == 0) return false;
  for (int row = 2; row <= matrix.RowCount(); ++row) {
    if (!Trimmed(matrix.TextArray(code_column, row)).empty() &&
        !Trimmed(matrix.TextArray(rate_column, row)).empty())
      return true;
  }
  return false;
}

}  // namespace

// Walks the rate file's events into Matrix as they come. In the "Cube" layout each "Cube" child
// of the document element is a container, each child of a container a day, each child of a day
// that has a "time" one rate. In the bank's own layout (document element "exchangerates") each
// "dailyrates" child is a day with its date in "id", each "currency" child of a day a rate whose
// values take the "Cube" layout's names and order, so both layouts give the same matrix.
// Everything else is passed over.
class DanishFeed::RateFileWalk final : public XmlEvents {
 public:
  explicit RateFileWalk(DanishFeed& feed) : feed_(feed) {}

  // A rate of the bank's files takes 60 to 70 bytes of the document and gives a row of five
  // cells (date, rate, currency, factor, name) holding some 40 bytes. Making room for the rows
  // the file can hold spares the matrix regrowing, and copying, while it is filled; room never
  // used is address space only.
  void DocumentBytes(size_t bytes) override {
    const size_t rows = std::min(bytes / 56 + 1, static_cast<size_t>(TextMatrix::kMaxIndex));
    feed_.matrix_->Reserve(static_cast<int>(rows), 5, rows * 40);
  }

  void StartElement(std::string_view base_name, std::span<const XmlAttribute> attributes) override {
    const int parent = depth_++;
    if (parent == 0) {
      bank_layout_ = base_name == kBankRoot;
      day_parent_ = bank_layout_ ? 1 : 2;
    } else if (parent == 1 && !bank_layout_) {
      in_container_ = base_name == "Cube";
    } else if (InDays() && parent == day_parent_) {
      dates_.clear();
      later_rates_.clear();
      if (bank_layout_ && base_name != kBankDay) return;
      const std::string_view date_name = bank_layout_ ? "id" : "time";
      for (const XmlAttribute& attribute : attributes)
        if (attribute.base_name == date_name) dates_.push_back({std::string(attribute.text)});
    } else if (InDays() && parent == day_parent_ + 1 && !dates_.empty()) {
      if (bank_layout_) {
        if (base_name != kBankRate) return;
        attributes = CubeValues(attributes);
      }
      AddRate(dates_.front(), attributes);
      // A day with more than one date (in different namespaces) gives all its rates once for
      // each, one date after the other: the rates are kept for the dates after the first.
      if (dates_.size() > 1) {
        std::vector<std::pair<std::string, std::string>>& kept = later_rates_.emplace_back();
        for (const XmlAttribute& a : attributes) kept.emplace_back(a.base_name, a.text);
      }
    }
  }

  void EndElement() override {
    if (--depth_ != day_parent_ || !InDays()) return;  // only the end of a day matters
    std::vector<XmlAttribute> attributes;
    for (size_t t = 1; t < dates_.size(); ++t) {
      for (const auto& rate : later_rates_) {
        attributes.clear();
        for (const auto& [name, text] : rate) attributes.push_back({name, text});
        AddRate(dates_[t], attributes);
      }
    }
  }

  void NonElement(Content) override {
    // Where the "Cube" walk expects an element it finds a node without attributes: a day of a
    // container, or a rate of a day that has a date.
    if (in_container_ && (depth_ == 2 || (depth_ == 3 && !dates_.empty())))
      throw Failure(codes::kTypeMismatch, "Object doesn't support this property or method");
  }

 private:
  struct DayDate {
    std::string text;        // the date text, then its converted text
    bool converted = false;  // converted at the day's first rate, once for all its rates
  };

  bool InDays() const { return bank_layout_ || in_container_; }

  // A rate of the bank's layout with its values named and ordered as in the "Cube" layout;
  // values of other names follow in document order.
  std::span<const XmlAttribute> CubeValues(std::span<const XmlAttribute> attributes) {
    renamed_.clear();
    for (const ValueName& value : kBankValues) {
      for (const XmlAttribute& a : attributes)
        if (a.base_name == value.bank) renamed_.push_back({value.cube, a.text});
    }
    for (const XmlAttribute& a : attributes) {
      if (std::none_of(std::begin(kBankValues), std::end(kBankValues),
                       [&](const ValueName& value) { return a.base_name == value.bank; }))
        renamed_.push_back(a);
    }
    return renamed_;
  }

  void AddRate(DayDate& date, std::span<const XmlAttribute> attributes) {
    TextMatrix& matrix = *feed_.matrix_;
    int row = matrix.RowCount() + 1;
    if (row > TextMatrix::kMaxIndex) throw Failure(codes::kOverflow, "Overflow");
    if (!date.converted) {
      date.text = feed_.DateCell(std::move(date.text));
      date.converted = true;
    }
    const int date_column = feed_.ColumnFor("dato", row);  // may move row below the header
    matrix.SetTextArray(date_column, row, date.text);
    for (const XmlAttribute& value : attributes) {
      row = matrix.RowCount();
      std::string text(value.text);
      feed_.StoreValue(value.base_name, text, row);
    }
  }

  DanishFeed& feed_;
  int depth_ = 0;  // elements open: 1 in the document element, 2 in a container or a bank day
  bool bank_layout_ = false;
  int day_parent_ = 2;  // the depth at which a day element starts
  bool in_container_ = false;
  std::vector<DayDate> dates_;  // the day's date texts, in document order
  std::vector<std::vector<std::pair<std::string, std::string>>> later_rates_;
  std::vector<XmlAttribute> renamed_;  // the values of the bank's rate in hand
};

bool DanishFeed::DownloadXmlRates() {
  std::unique_ptr<HttpRequest> request;
  try {
    request = platform_.CreateHttpRequest();
  } catch (const Failure&) {
    error_text_ = kMsxmlMissing;
    return false;
  }
  try {
    matrix_->Clear();
    no_dates_.clear();
    day_dates_.clear();
    request->Open("GET", source_address_);
    request->Send();
    const int status = request->Status();
    if (status < 200 || status > 299) {
      std::string description = "HTTP-status " + std::to_string(status);
      const std::string reason = request->StatusText();
      if (!reason.empty()) description += " " + reason;
      throw Failure(codes::kDownloadFailure, description + " fra " + source_address_);
    }
    RateFileWalk walk(*this);
    request->ReadXml(walk);
    // A web page, an empty rate file or XML of another kind is no answer: nothing to import
    // must not pass for an import that found everything stored.
    if (!HoldsRate(*matrix_)) {
      throw Failure(codes::kDownloadFailure,
                    "Filen fra " + source_address_ +
                        " inneholder ingen valutakurser (ingen dag med kurser, verken i "
                        "Cube-formatet eller i Nationalbankens exchangerates-format).");
    }
    stats_.lines_read = matrix_->RowCount() > 0 ? matrix_->RowCount() - 1 : 0;
    return true;
  } catch (const Failure& failure) {
    error_text_ = kDownloadFailed + failure.description();
  } catch (const std::bad_alloc&) {
    error_text_ = kDownloadFailed + platform_.MessageText(codes::kOutOfMemory);
  }
  return false;
}

int DanishFeed::ColumnFor(std::string_view name, int& row) {
  int column = matrix_->FindColumn(name, 1, 1);
  if (column == 0) {
    if (row == 1) row = 2;  // the first value of an empty matrix goes below the header row
    matrix_->SetTextArray(matrix_->ColumnCount() + 1, 1, name);
    column = matrix_->ColumnCount();
  }
  return column;
}

void DanishFeed::StoreValue(std::string_view name, std::string& text, int& row) {
  const int column = ColumnFor(name, row);
  const std::string lower = AsciiLower(name);
  if (lower == "currency") {
    std::string factor = platform_.regional().CurrencyToText(kRateFactor);
    StoreValue("faktor", factor, row);
  } else if (lower == "dato") {
    text = DateCell(std::move(text));
  }
  matrix_->SetTextArray(column, row, text);
}

std::string DanishFeed::DateCell(std::string text) {
  if (auto date = DateTextReader::DateFromText(text, platform_)) {
    std::string cell = platform_.regional().DateToText(*date);
    day_dates_.emplace(cell, *date);
    return cell;
  }
  no_dates_.insert(text);
  return text;
}

}  // namespace zelkor
