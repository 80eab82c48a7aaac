// The download step of dkZelkor: the rate file fetched and read into Matrix, in either of the
// two layouts the file comes in.

#include <algorithm>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "core/base/text.h"
#include "core/feeds/cube_walk.h"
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

// Walks the rate file's events into Matrix as they come (see CubeWalk), in either layout.
class DanishFeed::RateFileWalk final : public CubeWalk {
 public:
  explicit RateFileWalk(DanishFeed& feed) : CubeWalk(true), feed_(feed) {}

  // A rate of the bank's files takes 60 to 70 bytes of the document and gives a row of five
  // cells (date, rate, currency, factor, name) holding some 40 bytes. Making room for the rows
  // the file can hold spares the matrix regrowing, and copying, while it is filled; room never
  // used is address space only.
  void DocumentBytes(size_t bytes) override {
    const size_t rows = std::min(bytes / 56 + 1, static_cast<size_t>(TextMatrix::kMaxIndex));
    feed_.matrix_->Reserve(static_cast<int>(rows), 5, rows * 40);
  }

 private:
  void AddRate(DayDate& date, std::span<const XmlAttribute> attributes) override {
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
