#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// The host's table of strings (c_grix): cells addressed by column and row from 1. Numbers are
// 16-bit as the component's interface has them: writing beyond 32767 is a failure, never a wrap.
//
// A feed fills tens of thousands of rows, so the matrix holds no allocation per row or cell:
// every text lies back to back in one buffer, each row is a run of small records (offset and
// size of its text) in one vector, and a row index says where each row's run starts. Writing
// a cell again appends the new text; the overwritten bytes are dropped once they make up more
// than half of the buffer.
class TextMatrix {
 public:
  static constexpr int kMaxIndex = 32767;
  static constexpr char kDefaultColumnSeparator = '\t';
  static constexpr char kDefaultRowSeparator = '\n';

  // A cell outside the matrix reads as the empty string. The view is valid until the next
  // change of the matrix (SetTextArray, SetMatrixText, Clear, Reserve); copy it to keep it.
  std::string_view TextArray(int column, int row) const;
  // Sets the cell, enlarging the matrix to include it; throws Failure (overflow) for a number
  // below 1 or above 32767, or when the matrix would hold more text than 32-bit offsets reach.
  // text may be a view of one of this matrix's own cells.
  void SetTextArray(int column, int row, std::string_view text);

  // The first column whose row-1 cell equals text exactly; 0 when none. Cells of row 1 that
  // were never written read as empty, so the empty text finds the first of them within
  // ColumnCount.
  int FindColumn(std::string_view text, int = 1, int = 1) const;
  // The first row at or after start whose cell in column equals text exactly; 0 when none.
  int FindRow(std::string_view text, int start, int column) const;

  // The highest row written; the widest row written.
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColumnCount() const { return column_count_; }
  void Clear();

  // The bytes of text held, overwritten texts not yet dropped included: at most about twice
  // the text of the cells.
  size_t TextBytesHeld() const { return texts_.size(); }

  // Makes room for rows more rows of columns cells and text_bytes more bytes of text, so that a
  // writer that knows roughly how much is coming fills the matrix without regrowing it. The
  // content stays as it is.
  void Reserve(int rows, int columns, size_t text_bytes);

  // Replaces the content by text split into rows at the row separator and cells at the column
  // separator; a carriage return right before a line feed row separator is dropped. The empty
  // text gives an empty matrix; a final row separator adds no row. Throws Failure when the text
  // has more than 32767 rows or columns, and then keeps the content it had.
  void SetMatrixText(std::string_view text);
  // The content as text in the same separators, one row a line, each row ending in the row
  // separator.
  std::string MatrixText() const;

  char ColumnSeparator() const { return column_separator_; }
  char RowSeparator() const { return row_separator_; }
  void SetColumnSeparator(char c) { column_separator_ = c; }
  void SetRowSeparator(char c) { row_separator_ = c; }

 private:
  struct Cell {
    uint32_t offset = 0;  // into texts_
    uint32_t size = 0;
  };
  struct Row {
    uint32_t first = 0;  // the row's cells are cells_[first, first + width)
    uint32_t width = 0;  // cells held; those beyond read as empty
  };

  Cell& Slot(int column, int row);
  void Widen(Row& row, uint32_t width);
  bool HoldsText(std::string_view text) const;
  void DropDeadText();

  std::string texts_;     // the cells' texts back to back, with the overwritten ones
  size_t dead_text_ = 0;  // bytes of texts_ that no cell refers to any more
  // The rows' runs, with the runs rows left behind when they moved to the end to widen. Each
  // move at least doubles the row's room, so what is left behind stays below twice the room
  // the rows have and needs no dropping.
  std::vector<Cell> cells_;
  std::vector<Row> rows_;
  int column_count_ = 0;
  char column_separator_ = kDefaultColumnSeparator;
  char row_separator_ = kDefaultRowSeparator;
};

}  // namespace zelkor
