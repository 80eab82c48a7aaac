#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The host's table of strings (c_grix): cells addressed by column and row from 1. Numbers are
// 16-bit as the component's interface has them: writing beyond 32767 is a failure, never a wrap.
class TextMatrix {
 public:
  static constexpr int kMaxIndex = 32767;
  static constexpr char kDefaultColumnSeparator = '\t';
  static constexpr char kDefaultRowSeparator = '\n';

  // A cell outside the matrix reads as the empty string.
  const std::string& TextArray(int column, int row) const;
  // Sets the cell, enlarging the matrix to include it; throws Failure (overflow) for a number
  // below 1 or above 32767.
  void SetTextArray(int column, int row, std::string text);

  // The first column whose row-1 cell equals text exactly; 0 when none.
  int FindColumn(std::string_view text, int = 1, int = 1) const;
  // The first row at or after start whose cell in column equals text exactly; 0 when none.
  int FindRow(std::string_view text, int start, int column) const;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColumnCount() const { return column_count_; }
  void Clear();

  // Replaces the content by text split into rows at the row separator and cells at the column
  // separator; a carriage return right before a line feed row separator is dropped. The empty
  // text gives an empty matrix; a final row separator adds no row. Throws Failure when the text
  // has more than 32767 rows or columns.
  void SetMatrixText(std::string_view text);
  // The content as text in the same separators, one row a line, each row ending in the row
  // separator.
  std::string MatrixText() const;

  char ColumnSeparator() const { return column_separator_; }
  char RowSeparator() const { return row_separator_; }
  void SetColumnSeparator(char c) { column_separator_ = c; }
  void SetRowSeparator(char c) { row_separator_ = c; }

 private:
  std::vector<std::vector<std::string>> rows_;  // each row holds at most column_count_ cells
  int column_count_ = 0;
  char column_separator_ = kDefaultColumnSeparator;
  char row_separator_ = kDefaultRowSeparator;
};

}  // namespace zelkor
