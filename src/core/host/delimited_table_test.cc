#include "core/host/delimited_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelkor {
namespace {

DelimitedTable Loaded(std::string text) {
  DelimitedTable table;
  table.SetDelimiter(59);
  table.SetLineTerminator(10);
  table.LoadText(std::move(text));
  return table;
}

TEST(DelimitedTable, CountsLines) {
  const struct {
    const char* text;
    int32_t lines;
  } cases[] = {
      {"", 0},   {"a", 1},    {"a\n", 1},   {"a\nb", 2},   {"a\nb\n", 2},
      {"\n", 1}, {"\n\n", 2}, {"a\r\n", 1}, {"a\n\nb", 3}, {"a;b;c\r\nd;e\r\n", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded(c.text).LineCount(), c.lines) << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(DelimitedTable, ReadsFieldsOfALine) {
  DelimitedTable table = Loaded("h1;h2;h3\r\nB;Business;USD\r\n;;\nlast;x\r");
  EXPECT_EQ(table.LineCount(), 4);
  const struct {
    int32_t field, line;
    const char* text;
  } cases[] = {
      {1, 1, "h1"},        {3, 1, "h3"},  // the carriage return before the terminator is dropped
      {2, 2, "Business"},  {3, 2, "USD"}, {4, 2, ""}, {1, 3, ""}, {3, 3, ""},
      {4, 3, ""},          {2, 4, "x\r"},  // no terminator after it: kept
      {0, 1, ""},          {-1, 1, ""},   {1, 0, ""}, {1, 5, ""}, {1, -2147483647 - 1, ""},
      {2147483647, 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.FieldText(c.field, c.line), c.text) << c.field << "," << c.line;
  }
}

TEST(DelimitedTable, ANewLoadReplacesTheContent) {
  DelimitedTable table = Loaded("a;b\nc;d\ne;f\n");
  table.LoadText("x;y\n");
  EXPECT_EQ(table.LineCount(), 1);
  EXPECT_EQ(table.FieldText(2, 1), "y");
  EXPECT_EQ(table.FieldText(1, 2), "");
  table.LoadText("");
  EXPECT_EQ(table.LineCount(), 0);
}

TEST(DelimitedTable, OtherDelimiterAndTerminator) {
  DelimitedTable table;
  table.SetDelimiter(',');
  table.SetLineTerminator('|');
  table.LoadText("a,b\r|c;d\n|");
  EXPECT_EQ(table.LineCount(), 2);
  EXPECT_EQ(table.FieldText(2, 1), "b");
  EXPECT_EQ(table.FieldText(1, 2), "c;d\n");
}

TEST(DelimitedTable, SixteenFieldsOfThirtyThousandLines) {
  std::string text = "header\n";
  for (int i = 0; i < 30000; ++i) {
    text += "B;Business;C" + std::to_string(i) + ";x;x;x;x;x;x;x;x;1;x;x;2020-09-17;" +
            std::to_string(i) + ",5\r\n";
  }
  DelimitedTable table = Loaded(std::move(text));
  ASSERT_EQ(table.LineCount(), 30001);
  for (int32_t line = 2; line <= table.LineCount(); ++line) {
    ASSERT_EQ(table.FieldText(3, line), "C" + std::to_string(line - 2));
    ASSERT_EQ(table.FieldText(16, line), std::to_string(line - 2) + ",5");
    ASSERT_EQ(table.FieldText(17, line), "");
  }
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Lines are scanned several bytes at a time: every delimiter, carriage return and line end at
// every place in a word is found, and bytes that differ from them in one bit (the top one
// included: 0xBB is ';' with it set) are not taken for them.
TEST(DelimitedTable, FindsEveryFieldWhereverItFallsInAWord) {
  const std::string fillers[] = {"x", "\xBB", "\x8A", "\xFF", ":", "\x0B"};
  for (const std::string& filler : fillers) {
    std::string text;
    std::vector<std::string> lines;
    for (int width = 0; width <= 19; ++width) {
      for (int gap = 1; gap <= 9; gap += 4) {
        std::string line;
        for (int i = 0; i < width; ++i) line += (i % gap == gap - 1) ? ';' : filler[0];
        lines.push_back(line);
        text += line + (width % 3 == 0 ? "\r\n" : "\n");
      }
    }
    DelimitedTable table = Loaded(text);
    ASSERT_EQ(table.LineCount(), static_cast<int32_t>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string> fields = Split(lines[i], ';');
      const int32_t line = static_cast<int32_t>(i + 1);
      for (size_t f = 0; f < fields.size(); ++f)
        ASSERT_EQ(table.FieldText(static_cast<int32_t>(f + 1), line), fields[f])
            << "line " << line << " field " << f + 1 << " filler " << int(filler[0]);
      ASSERT_EQ(table.FieldText(static_cast<int32_t>(fields.size() + 1), line), "");
    }
  }
}

// Lines are found from sparse marks and the line read last: any order of reading gives the same
// fields, across mark boundaries, backwards and after a new load.
TEST(DelimitedTable, ReadsLinesInAnyOrder) {
  std::string text;
  for (int i = 1; i <= 300; ++i)
    text += (i % 7 == 0 ? std::string() : "L" + std::to_string(i)) + ";x\n";
  DelimitedTable table = Loaded(text);
  ASSERT_EQ(table.LineCount(), 300);
  auto expected = [](int32_t line) {
    return line % 7 == 0 ? std::string() : "L" + std::to_string(line);
  };
  const int32_t order[] = {300, 1, 64, 65, 66, 63, 129, 128, 2, 299, 200, 200, 199, 7, 250};
  for (int32_t line : order) EXPECT_EQ(table.FieldText(1, line), expected(line)) << line;
  for (int32_t line = 300; line >= 1; --line) ASSERT_EQ(table.FieldText(1, line), expected(line));

  table.LoadText("a\nb\n");
  EXPECT_EQ(table.FieldText(1, 2), "b");
  EXPECT_EQ(table.FieldText(1, 65), "");
}

// A download of nothing but line breaks: every line is there and empty.
TEST(DelimitedTable, MillionsOfEmptyLines) {
  DelimitedTable table = Loaded(std::string(5'000'000, '\n'));
  ASSERT_EQ(table.LineCount(), 5'000'000);
  EXPECT_EQ(table.FieldText(1, 4'999'999), "");
  EXPECT_EQ(table.FieldText(3, 5'000'000), "");
}

}  // namespace
}  // namespace zelkor
