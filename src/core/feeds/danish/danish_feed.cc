#include "core/feeds/danish/danish_feed.h"

#include <new>
#include <set>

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

// A node without attributes, where the walk expects an element.
void RequireElement(const XmlNode& node) {
  if (node.kind != XmlNode::Kind::kElement)
    throw Failure(codes::kTypeMismatch, "Object doesn't support this property or method");
}

// Whether a "dato" cell holds a date as the walk writes one: a date text that did not read is
// kept in the matrix as it came, and such a text must never reach the date column.
bool IsDateText(const std::string& text, const Regional& regional) {
  const std::optional<Date> date = regional.TextToDate(text);
  return date && regional.DateToText(*date) == text;
}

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

bool DanishFeed::DownloadNew() {
  stats_ = {};
  try {
    if (!DownloadXmlRates()) return false;
    return ImportRates();
  } catch (const Failure& failure) {
    SetError("DownloadList", failure.description());
  } catch (const std::exception& failure) {
    SetError("DownloadList", failure.what());
  }
  return false;
}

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
    request->Open("GET", source_address_);
    request->Send();
    const int status = request->Status();
    if (status < 200 || status > 299) {
      std::string description = "HTTP-status " + std::to_string(status);
      const std::string reason = request->StatusText();
      if (!reason.empty()) description += " " + reason;
      throw Failure(codes::kDownloadFailure, description + " fra " + source_address_);
    }
    WalkDocument(request->ResponseXml());
    stats_.lines_read = matrix_->RowCount() > 0 ? matrix_->RowCount() - 1 : 0;
    return true;
  } catch (const Failure& failure) {
    error_text_ = kDownloadFailed + failure.description();
  } catch (const std::bad_alloc&) {
    error_text_ = kDownloadFailed + platform_.MessageText(codes::kOutOfMemory);
  }
  return false;
}

void DanishFeed::WalkDocument(const XmlNode& document_element) {
  for (const XmlNode& container : document_element.children) {
    if (container.kind != XmlNode::Kind::kElement || container.base_name != "Cube") continue;
    for (const XmlNode& day : container.children) {
      RequireElement(day);
      for (const XmlAttribute& attribute : day.attributes) {
        if (attribute.base_name != "time") continue;
        std::string date = attribute.text;
        for (const XmlNode& rate : day.children) {
          RequireElement(rate);
          int row = matrix_->RowCount() + 1;
          if (row > TextMatrix::kMaxIndex) throw Failure(codes::kOverflow, "Overflow");
          StoreValue("dato", date, row);
          for (const XmlAttribute& value : rate.attributes) {
            row = matrix_->RowCount();
            std::string text = value.text;
            StoreValue(value.base_name, text, row);
          }
        }
      }
    }
  }
}

void DanishFeed::StoreValue(const std::string& name, std::string& text, int& row) {
  int column = matrix_->FindColumn(name, 1, 1);
  if (column == 0) {
    if (row == 1) row = 2;  // the first value of an empty matrix goes below the header row
    matrix_->SetTextArray(matrix_->ColumnCount() + 1, 1, name);
    column = matrix_->ColumnCount();
  }
  const std::string lower = AsciiLower(name);
  if (lower == "currency") {
    std::string factor = platform_.regional().CurrencyToText(CurrencyFactor(text));
    StoreValue("faktor", factor, row);
  } else if (lower == "dato") {
    if (auto date = DateTextReader::DateFromText(text, platform_))
      text = platform_.regional().DateToText(*date);
  }
  matrix_->SetTextArray(column, row, text);
}

Currency DanishFeed::CurrencyFactor(const std::string&) { return *Currency::FromWhole(100); }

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
      const std::string& d = m.TextArray(date_column, i);
      if (i == 2 || m.TextArray(date_column, i - 1) != d) {
        // First rate of a day: pass over the whole day when the table holds every rate of it,
        // or when its date text is no date (the walk keeps such a text as it came).
        int end = i;
        std::set<std::string> codes;
        for (; end <= m.RowCount() && m.TextArray(date_column, end) == d; ++end) {
          const std::string_view code = Trimmed(m.TextArray(code_column, end));
          if (writable(code, read_rate(end))) codes.emplace(code);
        }
        bool complete = codes.empty() || !IsDateText(d, regional);
        if (!complete) {
          // Distinct codes: a table without a unique key may hold one rate twice, and two
          // rows of one code must not stand in for another code's missing rate.
          std::string query =
              "select count(distinct kode) as it from c..valuta_dag where vdato = '" +
              SqlQuoted(d) + "' and kode in (";
          for (const std::string& code : codes) query += "'" + SqlQuoted(code) + "',";
          query.back() = ')';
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

      const std::string c(Trimmed(m.TextArray(code_column, i)));
      const int32_t present =
          WholeNumberOf(db.getsql("select count(*) as it from c..valuta_dag where vdato = '" +
                                      SqlQuoted(d) + "' and kode = '" + SqlQuoted(c) + "'",
                                  "it", 0),
                        regional);
      if (present == 0) {
        const Rate r = read_rate(i);
        if (writable(c, r)) {
          const std::string statement =
              "insert into c..valuta_dag (vdato, kurs, kode, faktor) values ('" + SqlQuoted(d) +
              "'," + r.rate.ToText() + ",'" + SqlQuoted(c) + "'," + r.factor.ToText() + ")";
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
