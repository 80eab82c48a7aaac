#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// A text split into lines and fields, both numbered from 1. The text is kept once; lines are
// indexed on load and fields found on demand.
class DelimitedTable {
 public:
  void SetDelimiter(int16_t code) { delimiter_ = static_cast<char>(code); }
  void SetLineTerminator(int16_t code) { terminator_ = static_cast<char>(code); }

  // Replaces the content. A carriage return right before the terminator belongs to no field;
  // a final terminator yields no extra line.
  void LoadText(std::string text);
  int32_t LineCount() const { return static_cast<int32_t>(line_starts_.size()); }
  // The field's text; a field or line that does not exist reads as the empty text.
  std::string_view FieldText(int32_t field, int32_t line) const;

 private:
  std::string text_;
  std::vector<size_t> line_starts_;  // start offset of each line
  std::vector<size_t> line_ends_;    // end offset (terminator and carriage return excluded)
  char delimiter_ = ';';
  char terminator_ = '\n';
};

}  // namespace zelkor
