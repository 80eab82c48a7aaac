#include "core/util/layout_text.h"

namespace zelkor {

std::string LayoutText(std::string_view key, const TextMatrix& layout) {
  const int key_column = layout.FindColumn("name", 1, 1);
  if (key_column == 0) return {};
  const int row = layout.FindRow(key, 1, key_column);
  if (row == 0) return {};
  const int text_column = layout.FindColumn("label", 1, 1);
  if (text_column == 0) return {};
  const std::string_view stored = layout.TextArray(text_column, row);

  // Layouts keep a line break as the two characters "\n"; the texts want a carriage return.
  std::string text;
  text.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
      text.push_back('\r');
      ++i;
    } else {
      text.push_back(stored[i]);
    }
  }
  return text;
}

}  // namespace zelkor
