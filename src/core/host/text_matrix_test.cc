/*
 * Tests TextMatrix only through its public calls, checking row and column counts, cell texts and
 * MatrixText after loads, writes, searches and separator changes. Several tests force the internal
 * moves that readers cannot see: rows widened above others, cells written from views of the
 * matrix's own buffer, overwritten text piling up, and texts too large for 32-bit offsets. The
 * last test repeats random writes on both TextMatrix and PlainMatrix, a simple vector-of-strings
 * model, and requires the two to agree after each step.
 */
#include "core/host/text_matrix.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/failure.h"

namespace zelkor {
namespace {

// Passes only when action throws Failure with the overflow code. If it returns normally, a failure
// is recorded. An exception of another type is not caught here, so gtest reports it.
void ExpectOverflow(const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kOverflow);
  }
}

// An empty matrix has no rows, so MatrixText writes no row separator and returns the empty string.
TEST(TextMatrix, EmptyAfterLoadingNothingOrClear) {
  TextMatrix matrix;
  EXPECT_EQ(matrix.RowCount(), 0);
  EXPECT_EQ(matrix.ColumnCount(), 0);
  matrix.SetMatrixText("a\tb\nc\td\n");
  matrix.Clear();
  EXPECT_EQ(matrix.RowCount(), 0);
  EXPECT_EQ(matrix.ColumnCount(), 0);
  EXPECT_EQ(matrix.MatrixText(), "");
  matrix.SetMatrixText("a\tb\n");
  matrix.SetMatrixText("");
  EXPECT_EQ(matrix.RowCount(), 0);
  EXPECT_EQ(matrix.ColumnCount(), 0);
}

// Writing (3, 5) creates rows 1 to 4 with no cells, and those cells read as empty. ColumnCount is
// the widest row written, not the width of the last row.
TEST(TextMatrix, WritingACellEnlargesTheMatrix) {
  TextMatrix matrix;
  matrix.SetTextArray(3, 5, "x");
  EXPECT_EQ(matrix.ColumnCount(), 3);
  EXPECT_EQ(matrix.RowCount(), 5);
  EXPECT_EQ(matrix.TextArray(1, 1), "");
  EXPECT_EQ(matrix.TextArray(3, 5), "x");
  // An empty text enlarges it too.
  matrix.SetTextArray(4, 7, "");
  EXPECT_EQ(matrix.ColumnCount(), 4);
  EXPECT_EQ(matrix.RowCount(), 7);
  // A cell outside reads as empty.
  for (auto [column, row] : {std::pair{0, 1}, {1, 0}, {5, 1}, {1, 8}, {-1, -1}, {40000, 40000}}) {
    EXPECT_EQ(matrix.TextArray(column, row), "") << column << "," << row;
  }
  // Overwriting keeps the size.
  matrix.SetTextArray(3, 5, "y");
  EXPECT_EQ(matrix.TextArray(3, 5), "y");
  EXPECT_EQ(matrix.RowCount(), 7);
}

// Writing row 32767 makes 32766 empty rows above it. Each refused write is rejected by the index
// check before anything changes, so the counts stay as they were.
TEST(TextMatrix, NumbersBeyondSixteenBitsFailAndNeverWrap) {
  TextMatrix matrix;
  matrix.SetTextArray(1, TextMatrix::kMaxIndex, "last");
  EXPECT_EQ(matrix.RowCount(), 32767);
  ExpectOverflow([&] { matrix.SetTextArray(1, 32768, "beyond"); });
  ExpectOverflow([&] { matrix.SetTextArray(32768, 1, "beyond"); });
  ExpectOverflow([&] { matrix.SetTextArray(0, 1, "zero"); });
  ExpectOverflow([&] { matrix.SetTextArray(1, -1, "negative"); });
  EXPECT_EQ(matrix.RowCount(), 32767);
  EXPECT_EQ(matrix.ColumnCount(), 1);
  EXPECT_EQ(matrix.TextArray(1, 1), "");
}

// 32767 lines are exactly kMaxIndex and load. The next line fails when the row count has reached
// the limit. 32767 tabs make 32768 cells and fail, while 32766 tabs make 32767 cells and load. The
// content survives because the new content is built in locals first.
TEST(TextMatrix, LoadingMoreThan32767RowsOrColumnsFailsAndKeepsTheContent) {
  TextMatrix matrix;
  matrix.SetMatrixText("keep\n");
  std::string rows;
  for (int i = 0; i < 32767; ++i) rows += "r\n";
  matrix.SetMatrixText(rows);
  EXPECT_EQ(matrix.RowCount(), 32767);
  matrix.SetMatrixText("keep\n");
  ExpectOverflow([&] { matrix.SetMatrixText(rows + "one more\n"); });
  ExpectOverflow([&] { matrix.SetMatrixText(std::string(32767, '\t') + "\n"); });
  EXPECT_EQ(matrix.RowCount(), 1);
  EXPECT_EQ(matrix.TextArray(1, 1), "keep");
  matrix.SetMatrixText(std::string(32766, '\t'));
  EXPECT_EQ(matrix.ColumnCount(), 32767);
}

// Row 1 has "name" in columns 1 and 3, so the search returns the first, 1. FindColumn ignores its
// last two arguments. FindRow raises a start of 0 to 1. Column 9 lies past ColumnCount 3, so that
// search returns 0.
TEST(TextMatrix, FindColumnAndFindRowCompareExactly) {
  TextMatrix matrix;
  matrix.SetMatrixText("name\tlabel\tname\nkey\ttext\tx\nkey\tsecond\ty\nKey\tupper\tz\n");
  EXPECT_EQ(matrix.FindColumn("name", 1, 1), 1);
  EXPECT_EQ(matrix.FindColumn("label", 1, 1), 2);
  EXPECT_EQ(matrix.FindColumn("Name", 1, 1), 0);
  EXPECT_EQ(matrix.FindColumn("nothing", 1, 1), 0);
  EXPECT_EQ(matrix.FindColumn("key", 1, 1), 0);  // only row 1 counts
  EXPECT_EQ(matrix.FindRow("key", 1, 1), 2);
  EXPECT_EQ(matrix.FindRow("key", 3, 1), 3);
  EXPECT_EQ(matrix.FindRow("key", 4, 1), 0);
  EXPECT_EQ(matrix.FindRow("Key", 1, 1), 4);
  EXPECT_EQ(matrix.FindRow("name", 1, 1), 1);
  EXPECT_EQ(matrix.FindRow("name", 2, 1), 0);
  EXPECT_EQ(matrix.FindRow("y", 0, 3), 3);
  EXPECT_EQ(matrix.FindRow("x", 1, 9), 0);
  EXPECT_EQ(TextMatrix().FindColumn("name"), 0);
  EXPECT_EQ(TextMatrix().FindRow("name", 1, 1), 0);
}

// Row 1 holds one cell, row 2 none and row 3 three. Column 2 of row 1 is past that row's width, so
// it reads as empty and FindColumn returns 2. Row 2 has no cells, so FindRow in column 1 returns
// 2.
TEST(TextMatrix, EmptyCellsAreFoundLikeAnyOther) {
  TextMatrix matrix;
  matrix.SetTextArray(1, 1, "a");
  matrix.SetTextArray(3, 3, "c");
  EXPECT_EQ(matrix.FindColumn(""), 2);
  EXPECT_EQ(matrix.FindRow("", 1, 3), 1);
  EXPECT_EQ(matrix.FindRow("", 1, 1), 2);
}

// Each line yields at least one cell, so "\n" is one row with one empty cell. With "a\r\r\n" only
// the CR right before the line feed is dropped.
TEST(TextMatrix, LoadsRowsAndCells) {
  const struct {
    const char* text;
    int rows;
    int columns;
    std::vector<std::tuple<int, int, const char*>> cells;  // column, row, text
  } cases[] = {
      {"a\tb\nc\td\n", 2, 2, {{1, 1, "a"}, {2, 1, "b"}, {1, 2, "c"}, {2, 2, "d"}}},
      {"a\tb\nc\td", 2, 2, {{2, 2, "d"}}},
      {"a\r\nb\r\n", 2, 1, {{1, 1, "a"}, {1, 2, "b"}}},
      {"a\r\r\n", 1, 1, {{1, 1, "a\r"}}},
      {"a\rb\n", 1, 1, {{1, 1, "a\rb"}}},
      {"a\r", 1, 1, {{1, 1, "a\r"}}},  // no line feed after it: kept
      {"\n", 1, 1, {{1, 1, ""}}},
      {"\n\n", 2, 1, {{1, 2, ""}}},
      {"a\n\nb\n", 3, 1, {{1, 2, ""}, {1, 3, "b"}}},
      {"a\t\tc\nd\n", 2, 3, {{2, 1, ""}, {3, 1, "c"}, {2, 2, ""}}},
      {"\t\n", 1, 2, {{1, 1, ""}, {2, 1, ""}}},
      {"x\ty\tz", 1, 3, {{3, 1, "z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    TextMatrix matrix;
    matrix.SetMatrixText(c.text);
    EXPECT_EQ(matrix.RowCount(), c.rows);
    EXPECT_EQ(matrix.ColumnCount(), c.columns);
    for (auto [column, row, text] : c.cells) EXPECT_EQ(matrix.TextArray(column, row), text);
  }
}

// Rows shorter than ColumnCount are padded with separators, so row "c" is written as "c\t".
// Reloading that output gives the same text back. Writing (2, 2) leaves row 1 with no cells, which
// is written as "\t\n".
TEST(TextMatrix, MatrixTextWritesEveryRowEndingInTheRowSeparator) {
  TextMatrix matrix;
  matrix.SetMatrixText("a\tb\nc\n");
  EXPECT_EQ(matrix.MatrixText(), "a\tb\nc\t\n");
  TextMatrix again;
  again.SetMatrixText(matrix.MatrixText());
  EXPECT_EQ(again.MatrixText(), matrix.MatrixText());

  TextMatrix written;
  written.SetTextArray(2, 2, "x");
  EXPECT_EQ(written.MatrixText(), "\t\n\tx\n");
}

// With '|' as the row separator, a line feed is an ordinary byte inside cell "c\n". Both rows are
// 2 cells wide, so MatrixText adds no padding and reproduces the input.
TEST(TextMatrix, OtherSeparators) {
  TextMatrix matrix;
  matrix.SetColumnSeparator(';');
  matrix.SetRowSeparator('|');
  EXPECT_EQ(matrix.ColumnSeparator(), ';');
  EXPECT_EQ(matrix.RowSeparator(), '|');
  matrix.SetMatrixText("a;b\r|c\n;d|");
  EXPECT_EQ(matrix.RowCount(), 2);
  EXPECT_EQ(matrix.TextArray(2, 1), "b\r");  // only a line feed row separator drops the CR
  EXPECT_EQ(matrix.TextArray(1, 2), "c\n");
  EXPECT_EQ(matrix.MatrixText(), "a;b\r|c\n;d|");
}

TEST(TextMatrix, DefaultSeparatorsAreTabAndLineFeed) {
  TextMatrix matrix;
  EXPECT_EQ(matrix.ColumnSeparator(), '\t');
  EXPECT_EQ(matrix.RowSeparator(), '\n');
}

// After the load, the rows occupy cells 0-1, 2-3 and 4-5. Row 1 is not last, so writing column 5
// moves it to 6 with width max(5, 2*2) = 5. Row 2 then moves to 11 with width 4. Row 1 is no
// longer last, so column 9 moves it to 15 with width max(9, 10) = 10.
TEST(TextMatrix, WideningARowAboveOthersKeepsEveryCell) {
  TextMatrix matrix;
  matrix.SetMatrixText("a\tb\nc\td\ne\tf\n");
  matrix.SetTextArray(5, 1, "wide");   // row 1 moves past rows 2 and 3
  matrix.SetTextArray(3, 2, "g");      // row 2 moves past row 1
  matrix.SetTextArray(9, 1, "wider");  // row 1 again, beyond the room it was given
  matrix.SetTextArray(4, 3, "h");      // row 3, no longer the last
  matrix.SetTextArray(2, 5, "i");      // a new row below an empty one
  matrix.SetTextArray(6, 2, "j");
  EXPECT_EQ(matrix.ColumnCount(), 9);
  EXPECT_EQ(matrix.RowCount(), 5);
  EXPECT_EQ(matrix.MatrixText(),
            "a\tb\t\t\twide\t\t\t\twider\n"
            "c\td\tg\t\t\tj\t\t\t\n"
            "e\tf\t\th\t\t\t\t\t\n"
            "\t\t\t\t\t\t\t\t\n"
            "\ti\t\t\t\t\t\t\t\n");
  // Row 1 was never written at column 3, so that cell reads as empty.
  EXPECT_EQ(matrix.FindColumn(""), 3);
}

// Each case reads a view of a cell and writes it into another cell. The expected text is copied
// before the write, because the write may move the buffer the view points into.
TEST(TextMatrix, ACellSetFromACellOfTheSameMatrixGetsThatText) {
  // The first text fills the text buffer, so that each write below makes it move while the
  // text written is still being read from it.
  const std::string first = "first:" + std::string(94, 'x');
  const struct {
    int from_column, from_row, to_column, to_row;
    size_t offset, size;
  } cases[] = {
      {1, 1, 1, 1, 0, std::string::npos},  // onto itself
      {1, 1, 1, 2, 0, std::string::npos},  // into a new row
      {1, 2, 4, 1, 2, 20},                 // a part, into a row that widens above another
      {4, 1, 2, 2, 0, std::string::npos},  // into the last row, widening it
  };
  TextMatrix matrix;
  matrix.SetTextArray(1, 1, first);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.to_column << "," << c.to_row);
    const std::string expected(
        std::string(matrix.TextArray(c.from_column, c.from_row)).substr(c.offset, c.size));
    matrix.SetTextArray(c.to_column, c.to_row,
                        matrix.TextArray(c.from_column, c.from_row).substr(c.offset, c.size));
    EXPECT_EQ(matrix.TextArray(c.to_column, c.to_row), expected);
  }
  const std::string part = first.substr(2, 20);
  // Row 1 holds first in column 1 and part in column 4. Row 2 holds first and part and is padded
  // to 4 columns.
  EXPECT_EQ(matrix.MatrixText(), first + "\t\t\t" + part + "\n" + first + "\t" + part + "\t\t\n");
}

// The live text is kept plus the two row-1 cells, at most 150 bytes each. Dead text is dropped
// once it passes half of the buffer, which bounds the buffer near twice the live text plus one
// incoming text.
TEST(TextMatrix, WritingCellsAgainAndAgainKeepsTheTextHeldBounded) {
  TextMatrix matrix;
  const std::string kept(200 * 1024, 'k');
  matrix.SetTextArray(2, 3, kept);
  std::string last;
  for (int i = 0; i < 20000; ++i) {
    last = std::string(100 + i % 50, static_cast<char>('a' + i % 26));
    matrix.SetTextArray(1 + i % 2, 1, last);  // 3 MB written in all
  }
  // Overwritten texts are dropped once they pass half of what is held (and 64 KiB).
  EXPECT_LE(matrix.TextBytesHeld(), 2 * (kept.size() + 2 * 150) + 150);
  EXPECT_EQ(matrix.TextArray(2, 1), last);
  EXPECT_EQ(matrix.TextArray(2, 3), kept);

  // Here half the buffer is passed almost at once, so the 64 KiB minimum triggers each drop. The
  // buffer then holds under 64 KiB of dead text, plus the 100-byte live cell and the 100-byte new
  // text.
  TextMatrix small;
  for (int i = 0; i < 20000; ++i) small.SetTextArray(1, 1, std::string(100, 'a'));
  EXPECT_LE(small.TextBytesHeld(), size_t{64 * 1024} + 200);
}

TEST(TextMatrix, TextBeyondThirtyTwoBitOffsetsFailsAndKeepsTheContent) {
  // A size_t of 32 bits cannot express the sizes used below.
  if (sizeof(size_t) <= sizeof(uint32_t)) GTEST_SKIP() << "no such size on this machine";
  const size_t beyond = size_t{std::numeric_limits<uint32_t>::max()} + 1;
  TextMatrix matrix;
  matrix.SetTextArray(1, 1, "abc");
  // The size alone is refused: not one byte of these views is read.
  const char byte = 'x';
  // With 3 bytes held, only 2^32 - 4 more bytes fit. Both sizes are refused by the size check
  // before the view's bytes are read.
  for (size_t size : {beyond, beyond - 3}) {
    ExpectOverflow([&] { matrix.SetTextArray(2, 2, std::string_view(&byte, size)); });
  }
  EXPECT_EQ(matrix.RowCount(), 1);
  EXPECT_EQ(matrix.ColumnCount(), 1);
  EXPECT_EQ(matrix.MatrixText(), "abc\n");
}

// The matrix as rows of strings, to check the compact one against.
struct PlainMatrix {
  // Each row is as long as its widest written column; the shorter cells are empty strings, as in
  // TextMatrix.
  std::vector<std::vector<std::string>> rows;
  int columns = 0;

  // Resizing fills the new rows and cells with empty strings, which copies the rule that unwritten
  // cells read as empty.
  void Set(int column, int row, std::string text) {
    if (static_cast<size_t>(row) > rows.size()) rows.resize(static_cast<size_t>(row));
    auto& cells = rows[static_cast<size_t>(row - 1)];
    if (static_cast<size_t>(column) > cells.size()) cells.resize(static_cast<size_t>(column));
    cells[static_cast<size_t>(column - 1)] = std::move(text);
    columns = std::max(columns, column);
  }
  // Builds the same padded output as MatrixText, using the default separators.
  std::string Text() const {
    std::string text;
    for (const auto& cells : rows) {
      for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
        if (c > 0) text += '\t';
        if (c < cells.size()) text += cells[c];
      }
      text += '\n';
    }
    return text;
  }
};

// Many writes at random, a tenth of them wide and a quarter copied from the matrix's own cells,
// with a reload now and then: widened rows, moved runs of cells and dropped texts must never
// lose or mix up a cell.
TEST(TextMatrix, AgreesWithRowsOfStringsThroughManyWrites) {
  // The fixed seed makes each run repeat the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(20261214);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  TextMatrix matrix;
  PlainMatrix plain;
  for (int step = 1; step <= 20000; ++step) {
    const int kind = pick(0, 999);
    // About one step in a thousand reloads the matrix from its own text, which resets dead text
    // and repacks the rows. Another reloads nothing and only reserves room.
    if (kind == 0) {
      matrix.SetMatrixText(matrix.MatrixText());
    } else if (kind == 1) {
      matrix.Reserve(pick(0, 50), pick(0, 20), static_cast<size_t>(pick(0, 5000)));
    }
    // Columns up to 2000 force rows far wider than their neighbours, which makes Widen move them.
    const int column = kind < 100 ? pick(1, 2000) : pick(1, 12);
    const int row = pick(1, 40);
    if (kind < 350 && matrix.RowCount() > 0) {
      const int from_column = pick(1, matrix.ColumnCount());
      const int from_row = pick(1, matrix.RowCount());
      // from points into the matrix's buffer. plain copies it before SetTextArray runs, because
      // the write may move the buffer and leave from dangling.
      const std::string_view from = matrix.TextArray(from_column, from_row);
      // An offset equal to the size leaves an empty suffix, so writing an empty text from a cell
      // is also covered.
      const size_t offset = static_cast<size_t>(pick(0, static_cast<int>(from.size())));
      plain.Set(column, row, std::string(from.substr(offset)));
      matrix.SetTextArray(column, row, from.substr(offset));
    } else {
      std::string text(static_cast<size_t>(pick(0, 200)), static_cast<char>('a' + step % 26));
      plain.Set(column, row, text);
      matrix.SetTextArray(column, row, text);
    }
    // The indexes are valid because plain.Set has just grown its rows and cells to include this
    // cell.
    ASSERT_EQ(matrix.TextArray(column, row),
              plain.rows[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)])
        << step;
    ASSERT_EQ(matrix.RowCount(), static_cast<int>(plain.rows.size())) << step;
    ASSERT_EQ(matrix.ColumnCount(), plain.columns) << step;
    // The full text is compared only every 200 steps, because MatrixText walks every cell.
    if (step % 200 == 0) {
      ASSERT_EQ(matrix.MatrixText(), plain.Text()) << step;
    }
  }
}

}  // namespace
}  // namespace zelkor
