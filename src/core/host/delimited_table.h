#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// A text split into lines and fields, both numbered from 1. The text is kept once; fields are
// found on demand. Lines cost almost nothing each: a downloaded answer may be millions of empty
// lines, so only every kLinesPerMark-th line start is kept, and the last line found is
// remembered so that reading the lines in order finds each one without a search.
class DelimitedTable {
 public:
  void SetDelimiter(int16_t code) {
    delimiter_ = static_cast<char>(code);
    fields_line_ = 0;
  }
  void SetLineTerminator(int16_t code) {
    terminator_ = static_cast<char>(code);
    fields_line_ = 0;
  }

  // Replaces the content. A carriage return right before the terminator belongs to no field;
  // a final terminator yields no extra line. Lines past the 32-bit line count are not counted.
  void LoadText(std::string text);
  int32_t LineCount() const { return line_count_; }
  // The field's text; a field or line that does not exist reads as the empty text.
  std::string_view FieldText(int32_t field, int32_t line) const;

 private:
  static constexpr int32_t kLinesPerMark = 64;

  size_t LineStart(int32_t line) const;  // line from 1 to LineCount()

  std::string text_;
  int32_t line_count_ = 0;
  std::vector<size_t> marks_;      // start offset of lines 1, 1 + kLinesPerMark, ...
  mutable int32_t last_line_ = 0;  // the line LineStart found last (0: none) and its start
  mutable size_t last_start_ = 0;
  // The fields found so far of the line FieldText read last (0: none): a caller reads several
  // fields of a line, and each is found from where the one before it starts. A start past the
  // line's end stands for fields the line does not have.
  mutable int32_t fields_line_ = 0;
  mutable size_t fields_end_ = 0;   // the line's end, before any carriage return
  mutable size_t fields_next_ = 0;  // where the line after it starts
  mutable std::vector<size_t> field_starts_;
  char delimiter_ = ';';
  char terminator_ = '\n';
};

}  // namespace zelkor
