#include "core/feeds/danish/danish_feed.h"

#include <algorithm>
#include <new>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/base/failure.h"
#include "core/feeds/feed_text.h"
#include "core/register/currency_register.h"
#include "core/register/date_text.h"
#include "core/ui/status_window.h"
#include "core/util/convert.h"
#include "core/util/layout_text.h"

namespace zelkor {

namespace {

constexpr const char* kMsxmlMissing =
    "MSXML er ikke tilgjengelig. Systemet kan derfor ikke fortsette med nedlasting av filer.\r\r"
    "Tips: Installer Internet Explorer versjon 6 eller nyere og pr\xC3\xB8v p\xC3\xA5 nytt.";
constexpr const char* kDownloadFailed = "Feil ved nedlasting av filer fra Internet : ";
// The rate file quotes every currency per 100 units, whatever its code.
constexpr Currency kRateFactor = Currency::FromScaled(100 * Currency::kScale);

}  // namespace

DanishFeed::DanishFeed(Platform& platform)
    : platform_(platform), matrix_(std::make_shared<TextMatrix>()) {}

void DanishFeed::set_us(std::shared_ptr<UserContext> us) {
  us_ = std::move(us);
  layout_.SetMatrixText(TextOf(us_->GetLayout("valuta"), platform_.regional()));
  source_address_ = LayoutText("dkvalultaurl", layout_);
  if (source_address_.empty()) source_address_ = kDefaultAddress;
}

void DanishFeed::SetError(const std::string& step, const std::string& description) {
  error_text_ = "Error in " + step + ":" + description;
}

template <typename Action>
bool DanishFeed::Step(Action action) {
  try {
    return action();
  } catch (const Failure& failure) {
    SetError("DownloadList", failure.description());
  } catch (const std::exception& failure) {
    SetError("DownloadList", failure.what());
  }
  return false;
}

bool DanishFeed::DownloadNew() { return Download() && Import(); }

bool DanishFeed::Download() {
  stats_ = {};
  return Step([this] { return DownloadXmlRates(); });
}

bool DanishFeed::Import() {
  return Step([this] { return ImportRates(); });
}

// Walks the rate file's events into Matrix as they come: each "Cube" child of the document
// element is a container, each child of a container a day, each child of a day that has a
// "time" one rate; everything else is passed over.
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
    if (parent == 1) {
      in_container_ = base_name == "Cube";
    } else if (in_container_ && parent == 2) {
      dates_.clear();
      later_rates_.clear();
      for (const XmlAttribute& attribute : attributes)
        if (attribute.base_name == "time") dates_.push_back({std::string(attribute.text)});
    } else if (in_container_ && parent == 3 && !dates_.empty()) {
      AddRate(dates_.front(), attributes);
      // A day with more than one "time" (in different namespaces) gives all its rates once
      // for each, one time after the other: the rates are kept for the times after the first.
      if (dates_.size() > 1) {
        std::vector<std::pair<std::string, std::string>>& kept = later_rates_.emplace_back();
        for (const XmlAttribute& a : attributes) kept.emplace_back(a.base_name, a.text);
      }
    }
  }

  void EndElement() override {
    if (--depth_ != 2 || !in_container_) return;  // only the end of a day matters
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
    // Where the walk expects an element it finds a node without attributes: a day of a
    // container, or a rate of a day that has a date.
    if (in_container_ && (depth_ == 2 || (depth_ == 3 && !dates_.empty())))
      throw Failure(codes::kTypeMismatch, "Object doesn't support this property or method");
  }

 private:
  struct DayDate {
    std::string text;        // the "time" text, then its converted text
    bool converted = false;  // converted at the day's first rate, once for all its rates
  };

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
  int depth_ = 0;  // elements open: 1 in the document element, 2 in a container, 3 in a day
  bool in_container_ = false;
  std::vector<DayDate> dates_;  // the day's "time" texts, in document order
  std::vector<std::vector<std::pair<std::string, std::string>>> later_rates_;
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

SqlArgument DanishFeed::DayArgument(std::string_view cell) const {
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
      if (i == 2 || m.TextArray(date_column, i - 1) != d) {
        // First rate of a day: pass over the whole day when the table holds every rate of it,
        // or when its date text is no date.
        int end = i;
        std::set<std::string> codes;
        for (; end <= m.RowCount() && m.TextArray(date_column, end) == d; ++end) {
          const std::string_view code = Trimmed(m.TextArray(code_column, end));
          if (writable(code, read_rate(end))) codes.emplace(code);
        }
        bool complete = codes.empty() || no_dates_.contains(d);
        if (!complete) {
          // Distinct codes: a table without a unique key may hold one rate twice, and two
          // rows of one code must not stand in for another code's missing rate.
          SqlStatement query("select count(distinct kode) as it from c..valuta_dag where vdato = ");
          query << DayArgument(d) << " and kode in (";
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
          i = end - 1;
          if (window.m_cancel()) return stats_.cancelled = true, false;
          window.Progress(PercentOf(i, m.RowCount()));
          platform_.DoEvents();
          continue;
        }
      }

      const std::string_view c = Trimmed(m.TextArray(code_column, i));
      SqlStatement count("select count(*) as it from c..valuta_dag where vdato = ");
      count << DayArgument(d) << " and kode = " << SqlArgument::Text(c);
      const int32_t present = WholeNumberOf(db.getsql(count, "it", 0), regional);
      if (present == 0) {
        const Rate r = read_rate(i);
        if (writable(c, r)) {
          const SqlStatement statement = SqlStatement::InsertRow(
              "c..valuta_dag (vdato, kurs, kode, faktor)", DayArgument(d),
              SqlArgument::Amount(r.rate), SqlArgument::Text(c), SqlArgument::Amount(r.factor));
          if (!db.execute(statement)) {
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
