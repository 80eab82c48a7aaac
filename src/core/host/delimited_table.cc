#include "core/host/delimited_table.h"

namespace zelkor {

void DelimitedTable::LoadText(std::string text) {
  text_ = std::move(text);
  line_starts_.clear();
  line_ends_.clear();
  const std::string_view all(text_);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(terminator_, pos);
    size_t next = end == std::string_view::npos ? all.size() : end + 1;
    size_t content_end = end == std::string_view::npos ? all.size() : end;
    if (end != std::string_view::npos && content_end > pos && all[content_end - 1] == '\r')
      --content_end;
    line_starts_.push_back(pos);
    line_ends_.push_back(content_end);
    pos = next;
  }
}

std::string_view DelimitedTable::FieldText(int32_t field, int32_t line) const {
  if (line < 1 || line > LineCount() || field < 1) return {};
  const size_t start = line_starts_[static_cast<size_t>(line - 1)];
  std::string_view rest =
      std::string_view(text_).substr(start, line_ends_[static_cast<size_t>(line - 1)] - start);
  for (int32_t k = 1; k < field; ++k) {
    size_t separator = rest.find(delimiter_);
    if (separator == std::string_view::npos) return {};
    rest.remove_prefix(separator + 1);
  }
  return rest.substr(0, rest.find(delimiter_));
}

}  // namespace zelkor
