// Feeds any bytes as the downloaded rate file of the Danish feed: read by the platform's XML
// reader straight into the walk that fills the rate matrix. Whatever the document, the download
// step ends in true or false, and a matrix it reports as read holds a rate and has the shape the
// import relies on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "body_platform.h"
#include "core/feeds/danish/danish_feed.h"
#include "core/register/date_text.h"
#include "fuzz_check.h"

namespace {

// Whether any element of the document carries an attribute of this name: such an attribute
// writes its own text into the column of that name.
class AttributeSeen final : public zelkor::XmlEvents {
 public:
  explicit AttributeSeen(std::string_view name) : name_(name) {}
  void StartElement(std::string_view, std::span<const zelkor::XmlAttribute> attributes) override {
    for (const auto& attribute : attributes) seen = seen || attribute.base_name == name_;
  }
  void EndElement() override {}
  void NonElement(Content) override {}
  bool seen = false;

 private:
  std::string_view name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  fuzzing::BodyPlatform platform(body, "nb-NO");
  zelkor::DateTextReader::ResetForTesting();
  zelkor::DanishFeed feed(platform);
  const bool read = feed.DownloadXmlRates();
  zelkor::DateTextReader::ResetForTesting();
  if (!read) {
    FUZZ_CHECK(!feed.Errormessage().empty());
    return 0;
  }

  const zelkor::TextMatrix& matrix = *feed.Matrix();
  FUZZ_CHECK(matrix.RowCount() <= zelkor::TextMatrix::kMaxIndex);
  FUZZ_CHECK(matrix.ColumnCount() <= zelkor::TextMatrix::kMaxIndex);
  // A file read without failure holds a rate: the header row and at least one below it.
  FUZZ_CHECK(matrix.RowCount() >= 2);
  FUZZ_CHECK(feed.last_run().lines_read == matrix.RowCount() - 1);
  FUZZ_CHECK(matrix.TextArray(1, 1) == "dato");

  const int factor_column = matrix.FindColumn("faktor", 1, 1);
  if (factor_column == 0) return 0;
  AttributeSeen own_factor("faktor");
  try {
    zelkor::ReadXmlDocument(body, fuzzing::kMaxXmlBytes, own_factor);
  } catch (const zelkor::Failure&) {
    FUZZ_CHECK(false);  // the same bytes were read a moment ago
  }
  if (own_factor.seen) return 0;
  // Every factor comes from a currency attribute, and every currency is quoted per 100.
  for (int row = 2; row <= matrix.RowCount(); ++row) {
    const std::string_view factor = matrix.TextArray(factor_column, row);
    FUZZ_CHECK(factor.empty() || factor == "100");
  }
  return 0;
}
