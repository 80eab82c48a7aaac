#include "core/host/delimited_table.h"

#include <cstring>
#include <limits>

namespace zelkor {
namespace {

// The offset just after the next terminator at or after pos, or the text's end.
size_t NextLineStart(std::string_view text, size_t pos, char terminator) {
  const void* found = std::memchr(text.data() + pos, terminator, text.size() - pos);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1
               : text.size();
}

}  // namespace

void DelimitedTable::LoadText(std::string text) {
  text_ = std::move(text);
  line_count_ = 0;
  marks_.clear();
  last_line_ = 0;
  last_start_ = 0;
  const std::string_view all(text_);
  size_t pos = 0;
  while (pos < all.size() && line_count_ < std::numeric_limits<int32_t>::max()) {
    if (line_count_ % kLinesPerMark == 0) marks_.push_back(pos);
    ++line_count_;
    pos = NextLineStart(all, pos, terminator_);
  }
  marks_.shrink_to_fit();
}

size_t DelimitedTable::LineStart(int32_t line) const {
  const int32_t marked = (line - 1) / kLinesPerMark * kLinesPerMark + 1;
  int32_t at = marked;
  size_t start = marks_[static_cast<size_t>((line - 1) / kLinesPerMark)];
  if (last_line_ >= marked && last_line_ <= line) {
    at = last_line_;
    start = last_start_;
  }
  for (; at < line; ++at) start = NextLineStart(text_, start, terminator_);
  last_line_ = line;
  last_start_ = start;
  return start;
}

std::string_view DelimitedTable::FieldText(int32_t field, int32_t line) const {
  if (line < 1 || line > LineCount() || field < 1) return {};
  const std::string_view all(text_);
  const size_t start = LineStart(line);
  size_t end = all.find(terminator_, start);
  if (end == std::string_view::npos) {
    end = all.size();
  } else if (end > start && all[end - 1] == '\r') {
    --end;
  }
  std::string_view rest = all.substr(start, end - start);
  for (int32_t k = 1; k < field; ++k) {
    size_t separator = rest.find(delimiter_);
    if (separator == std::string_view::npos) return {};
    rest.remove_prefix(separator + 1);
  }
  return rest.substr(0, rest.find(delimiter_));
}

}  // namespace zelkor
