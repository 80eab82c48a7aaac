#include "core/host/text_matrix.h"

#include <functional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/failure.h"

namespace zelkor {
namespace {

void ExpectOverflow(const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), codes::kOverflow);
  }
}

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

TEST(TextMatrix, EmptyCellsAreFoundLikeAnyOther) {
  TextMatrix matrix;
  matrix.SetTextArray(1, 1, "a");
  matrix.SetTextArray(3, 3, "c");
  EXPECT_EQ(matrix.FindColumn(""), 2);
  EXPECT_EQ(matrix.FindRow("", 1, 3), 1);
  EXPECT_EQ(matrix.FindRow("", 1, 1), 2);
}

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

}  // namespace
}  // namespace zelkor
