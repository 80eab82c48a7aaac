// Loads any text as a layout and looks a key up in it, the first byte choosing the key: one of
// the keys the feeds ask for, or the text up to the first line feed. The text found is the
// stored label with each "\n" pair turned into a carriage return, and nothing else.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/failure.h"
#include "core/feeds/feed_text.h"
#include "core/host/text_matrix.h"
#include "core/util/layout_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr std::string_view kKeys[] = {"dkvalultaurl", "err_updating_line", "name", ""};
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view key;
  if (data[0] < std::size(kKeys)) {
    key = kKeys[data[0]];
  } else {
    const size_t end = text.find('\n');
    key = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }

  zelkor::TextMatrix layout;
  try {
    layout.SetMatrixText(text);
  } catch (const zelkor::Failure& failure) {
    FUZZ_CHECK(failure.code() == zelkor::codes::kOverflow);
    return 0;
  }
  const std::string found = zelkor::LayoutText(key, layout);
  FUZZ_CHECK(found.find("\\n") == std::string::npos);

  // Which label was meant: the first row whose "name" cell is the key.
  const int name_column = layout.FindColumn("name", 1, 1);
  const int label_column = layout.FindColumn("label", 1, 1);
  const int row = name_column == 0 ? 0 : layout.FindRow(key, 1, name_column);
  if (row == 0 || label_column == 0) {
    FUZZ_CHECK(found.empty());
  } else {
    const std::string_view stored = layout.TextArray(label_column, row);
    FUZZ_CHECK(found.size() <= stored.size());
    if (stored.find('\r') == std::string_view::npos) {
      std::string back = found;
      zelkor::ReplaceAll(back, "\r", "\\n");
      FUZZ_CHECK(back == stored);
    }
  }

  // The update failure text is built on the same lookup.
  const std::string error = zelkor::UpdateErrorText(layout, 12, "E");
  FUZZ_CHECK(error.ends_with("\r\nE"));
  return 0;
}
