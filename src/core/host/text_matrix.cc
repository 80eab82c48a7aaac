#include "core/host/text_matrix.h"

#include <algorithm>

#include "core/base/failure.h"

namespace zelkor {

namespace {

const std::string kEmptyCell;

void CheckIndex(int column, int row) {
  if (column < 1 || column > TextMatrix::kMaxIndex || row < 1 || row > TextMatrix::kMaxIndex) {
    throw Failure(codes::kOverflow, "Overflow: cell (" + std::to_string(column) + ", " +
                                        std::to_string(row) + ") is outside the text matrix");
  }
}

}  // namespace

const std::string& TextMatrix::TextArray(int column, int row) const {
  if (row < 1 || row > RowCount() || column < 1) return kEmptyCell;
  const std::vector<std::string>& cells = rows_[static_cast<size_t>(row - 1)];
  if (static_cast<size_t>(column) > cells.size()) return kEmptyCell;
  return cells[static_cast<size_t>(column - 1)];
}

void TextMatrix::SetTextArray(int column, int row, std::string text) {
  CheckIndex(column, row);
  if (row > RowCount()) rows_.resize(static_cast<size_t>(row));
  std::vector<std::string>& cells = rows_[static_cast<size_t>(row - 1)];
  if (static_cast<size_t>(column) > cells.size()) cells.resize(static_cast<size_t>(column));
  cells[static_cast<size_t>(column - 1)] = std::move(text);
  column_count_ = std::max(column_count_, column);
}

int TextMatrix::FindColumn(std::string_view text, int, int) const {
  if (rows_.empty()) return 0;
  const std::vector<std::string>& header = rows_.front();
  for (size_t c = 0; c < header.size(); ++c) {
    if (header[c] == text) return static_cast<int>(c + 1);
  }
  // Columns beyond the stored cells of row 1 read as empty.
  if (text.empty() && static_cast<int>(header.size()) < column_count_)
    return static_cast<int>(header.size() + 1);
  return 0;
}

int TextMatrix::FindRow(std::string_view text, int start, int column) const {
  if (column < 1 || column > column_count_) return 0;
  for (int row = std::max(start, 1); row <= RowCount(); ++row) {
    if (TextArray(column, row) == text) return row;
  }
  return 0;
}

void TextMatrix::Clear() {
  rows_.clear();
  column_count_ = 0;
}

void TextMatrix::SetMatrixText(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  int column_count = 0;
  const bool drop_cr = row_separator_ == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(row_separator_, pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    if (drop_cr && end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (rows.size() == static_cast<size_t>(kMaxIndex)) {
      throw Failure(codes::kOverflow, "Overflow: the text has more than 32767 rows");
    }
    std::vector<std::string>& cells = rows.emplace_back();
    size_t cell_start = 0;
    while (true) {
      size_t cell_end = line.find(column_separator_, cell_start);
      if (cells.size() == static_cast<size_t>(kMaxIndex)) {
        throw Failure(codes::kOverflow, "Overflow: a row has more than 32767 columns");
      }
      if (cell_end == std::string_view::npos) {
        cells.emplace_back(line.substr(cell_start));
        break;
      }
      cells.emplace_back(line.substr(cell_start, cell_end - cell_start));
      cell_start = cell_end + 1;
    }
    column_count = std::max(column_count, static_cast<int>(cells.size()));
    pos = next;
  }
  rows_ = std::move(rows);
  column_count_ = column_count;
}

std::string TextMatrix::MatrixText() const {
  size_t size = 0;
  for (const auto& cells : rows_) {
    for (const auto& cell : cells) size += cell.size();
    size += static_cast<size_t>(column_count_);
  }
  std::string text;
  text.reserve(size);
  for (const auto& cells : rows_) {
    for (int c = 0; c < column_count_; ++c) {
      if (c > 0) text.push_back(column_separator_);
      if (static_cast<size_t>(c) < cells.size()) text += cells[static_cast<size_t>(c)];
    }
    text.push_back(row_separator_);
  }
  return text;
}

}  // namespace zelkor
