#include "core/host/text_matrix.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "core/base/failure.h"

namespace zelkor {

namespace {

// Offsets into the text buffer and the record vector are 32 bits, which also keeps the records
// small: neither may grow past what they reach.
constexpr size_t kMaxOffset = std::numeric_limits<uint32_t>::max();
// Overwritten texts are dropped once they are more than half of the buffer and at least this
// much, so that a host writing one cell again and again keeps the matrix bounded without
// copying it on every write.
constexpr size_t kMinDeadText = 64 * 1024;
constexpr char kNoRoomForCells[] = "Overflow: the text matrix cannot hold more cells";

void CheckIndex(int column, int row) {
  if (column < 1 || column > TextMatrix::kMaxIndex || row < 1 || row > TextMatrix::kMaxIndex) {
    throw Failure(codes::kOverflow, "Overflow: cell (" + std::to_string(column) + ", " +
                                        std::to_string(row) + ") is outside the text matrix");
  }
}

size_t MaxTextBytes(const std::string& texts) { return std::min(kMaxOffset, texts.max_size()); }

void CheckTextRoom(const std::string& texts, size_t more) {
  if (more > MaxTextBytes(texts) - texts.size()) {
    throw Failure(codes::kOverflow, "Overflow: the text matrix cannot hold more than " +
                                        std::to_string(MaxTextBytes(texts)) + " bytes of text");
  }
}

// Grows capacity geometrically: reserve alone would allocate the exact size every time.
template <typename Buffer>
void MakeRoom(Buffer& buffer, size_t size, size_t limit) {
  if (size <= buffer.capacity()) return;
  buffer.reserve(std::max(size, std::min(2 * buffer.capacity(), limit)));
}

}  // namespace

std::string_view TextMatrix::TextArray(int column, int row) const {
  if (row < 1 || row > RowCount() || column < 1) return {};
  const Row& cells = rows_[static_cast<size_t>(row - 1)];
  if (static_cast<uint32_t>(column) > cells.width) return {};
  const Cell& cell = cells_[cells.first + static_cast<uint32_t>(column - 1)];
  return {texts_.data() + cell.offset, cell.size};
}

bool TextMatrix::HoldsText(std::string_view text) const {
  const std::less<const char*> before;
  return !text.empty() && !before(text.data(), texts_.data()) &&
         before(text.data(), texts_.data() + texts_.size());
}

void TextMatrix::SetTextArray(int column, int row, std::string_view text) {
  CheckIndex(column, row);
  // The buffer may move below; a text taken from it is copied first.
  if (HoldsText(text)) return SetTextArray(column, row, std::string(text));
  if (dead_text_ > 0 && ((dead_text_ >= kMinDeadText && dead_text_ > texts_.size() / 2) ||
                         text.size() > MaxTextBytes(texts_) - texts_.size())) {
    DropDeadText();
  }
  CheckTextRoom(texts_, text.size());
  // Everything that can fail comes before the first change: a failure leaves the matrix as it was.
  MakeRoom(texts_, texts_.size() + text.size(), MaxTextBytes(texts_));
  if (static_cast<size_t>(row) > rows_.size()) {
    MakeRoom(rows_, static_cast<size_t>(row), static_cast<size_t>(kMaxIndex));
  }
  Cell& cell = Slot(column, row);
  dead_text_ += cell.size;
  cell = {static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size())};
  texts_.append(text);
  column_count_ = std::max(column_count_, column);
}

TextMatrix::Cell& TextMatrix::Slot(int column, int row) {
  const auto index = static_cast<size_t>(row - 1);
  if (index < rows_.size()) {
    Row& cells = rows_[index];
    if (static_cast<uint32_t>(column) > cells.width) Widen(cells, static_cast<uint32_t>(column));
    return cells_[cells.first + static_cast<uint32_t>(column - 1)];
  }
  Row added;
  Widen(added, static_cast<uint32_t>(column));
  rows_.resize(index + 1);  // the rows in between are empty; the room was made by the caller
  rows_[index] = added;
  return cells_[added.first + static_cast<uint32_t>(column - 1)];
}

void TextMatrix::Widen(Row& row, uint32_t width) {
  if (row.width == 0 || row.first + row.width == cells_.size()) {
    // A new row, or the last one (a row being filled): it grows in place at the end.
    const size_t first = row.width == 0 ? cells_.size() : row.first;
    if (first + width > kMaxOffset) throw Failure(codes::kOverflow, kNoRoomForCells);
    MakeRoom(cells_, first + width, kMaxOffset);
    cells_.resize(first + width);
    row = {static_cast<uint32_t>(first), width};
    return;
  }
  // A row above the last moves to the end, with room to spare so that widening it cell by
  // cell moves it only a few times.
  const uint32_t moved_width = std::max(width, std::min(2 * row.width, uint32_t{kMaxIndex}));
  const size_t first = cells_.size();
  if (first + moved_width > kMaxOffset) throw Failure(codes::kOverflow, kNoRoomForCells);
  MakeRoom(cells_, first + moved_width, kMaxOffset);
  cells_.resize(first + moved_width);
  std::copy_n(cells_.begin() + row.first, row.width,
              cells_.begin() + static_cast<ptrdiff_t>(first));
  row = {static_cast<uint32_t>(first), moved_width};
}

void TextMatrix::DropDeadText() {
  std::string kept;
  kept.reserve(texts_.size() - dead_text_);
  for (const Row& row : rows_) {
    for (uint32_t c = 0; c < row.width; ++c) {
      Cell& cell = cells_[row.first + c];
      const auto offset = static_cast<uint32_t>(kept.size());
      kept.append(texts_, cell.offset, cell.size);
      cell.offset = offset;
    }
  }
  texts_ = std::move(kept);
  dead_text_ = 0;
}

int TextMatrix::FindColumn(std::string_view text, int, int) const {
  if (rows_.empty()) return 0;
  for (int column = 1; column <= column_count_; ++column) {
    if (TextArray(column, 1) == text) return column;
  }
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
  texts_ = {};
  cells_ = {};
  rows_ = {};
  dead_text_ = 0;
  column_count_ = 0;
}

void TextMatrix::Reserve(int rows, int columns, size_t text_bytes) {
  const auto more_rows = static_cast<size_t>(std::clamp(rows, 0, kMaxIndex));
  const auto width = static_cast<size_t>(std::clamp(columns, 0, kMaxIndex));
  rows_.reserve(std::min(rows_.size() + more_rows, static_cast<size_t>(kMaxIndex)));
  cells_.reserve(cells_.size() + std::min(more_rows * width, kMaxOffset - cells_.size()));
  texts_.reserve(texts_.size() + std::min(text_bytes, MaxTextBytes(texts_) - texts_.size()));
}

void TextMatrix::SetMatrixText(std::string_view text) {
  std::string texts;
  std::vector<Cell> cells;
  std::vector<Row> rows;
  // The cells' texts are the text less its separators: one buffer of its size holds them all.
  texts.reserve(std::min(text.size(), MaxTextBytes(texts)));
  auto add_cell = [&](std::string_view piece) {
    CheckTextRoom(texts, piece.size());
    cells.push_back({static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(piece.size())});
    texts.append(piece);
  };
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
    // At most 32767 rows of 32767 cells: the record offsets fit 32 bits.
    Row& row = rows.emplace_back(Row{static_cast<uint32_t>(cells.size()), 0});
    size_t cell_start = 0;
    while (true) {
      size_t cell_end = line.find(column_separator_, cell_start);
      if (row.width == static_cast<uint32_t>(kMaxIndex)) {
        throw Failure(codes::kOverflow, "Overflow: a row has more than 32767 columns");
      }
      ++row.width;
      if (cell_end == std::string_view::npos) {
        add_cell(line.substr(cell_start));
        break;
      }
      add_cell(line.substr(cell_start, cell_end - cell_start));
      cell_start = cell_end + 1;
    }
    column_count = std::max(column_count, static_cast<int>(row.width));
    pos = next;
  }
  texts_ = std::move(texts);
  cells_ = std::move(cells);
  rows_ = std::move(rows);
  dead_text_ = 0;
  column_count_ = column_count;
}

std::string TextMatrix::MatrixText() const {
  std::string text;
  text.reserve(texts_.size() - dead_text_ + rows_.size() * static_cast<size_t>(column_count_));
  for (const Row& row : rows_) {
    for (uint32_t c = 0; c < static_cast<uint32_t>(column_count_); ++c) {
      if (c > 0) text.push_back(column_separator_);
      if (c < row.width) {
        const Cell& cell = cells_[row.first + c];
        text.append(texts_, cell.offset, cell.size);
      }
    }
    text.push_back(row_separator_);
  }
  return text;
}

}  // namespace zelkor
