// Loads any text into a delimited table, the first two bytes choosing the delimiter and the line
// terminator, and compares every field with a plain split of the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/delimited_table.h"
#include "fuzz_check.h"

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const char terminator = static_cast<char>(data[1]);
  if (delimiter == terminator) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  zelkor::DelimitedTable table;
  table.SetDelimiter(static_cast<int16_t>(static_cast<unsigned char>(delimiter)));
  table.SetLineTerminator(static_cast<int16_t>(static_cast<unsigned char>(terminator)));
  table.LoadText(std::string(text));

  std::vector<std::string_view> lines =
      text.empty() ? std::vector<std::string_view>{} : Split(text, terminator);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // after a final terminator
  FUZZ_CHECK(table.LineCount() == static_cast<int32_t>(lines.size()));

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const bool terminated = text.size() > 0 && (i + 1 < lines.size() || text.back() == terminator);
    if (terminated && line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> fields = Split(line, delimiter);
    const int32_t number = static_cast<int32_t>(i + 1);
    for (size_t f = 0; f < fields.size(); ++f) {
      FUZZ_CHECK(table.FieldText(static_cast<int32_t>(f + 1), number) == fields[f]);
    }
    FUZZ_CHECK(table.FieldText(static_cast<int32_t>(fields.size() + 1), number).empty());
    FUZZ_CHECK(table.FieldText(0, number).empty());
    // The fields of a line read again from the last to the first.
    for (size_t f = fields.size(); f > 0; --f)
      FUZZ_CHECK(table.FieldText(static_cast<int32_t>(f), number) == fields[f - 1]);
  }
  FUZZ_CHECK(table.FieldText(1, table.LineCount() + 1).empty());
  FUZZ_CHECK(table.FieldText(1, 0).empty());
  return 0;
}
