/*
 * Tests LayoutText against matrices that a small helper builds from tab-separated text. The tests
 * cover which row and which column it takes, how it rewrites the stored "\n" escape, and that it
 * gives empty text when the key, the "name" column or the "label" column is absent.
 */
#include "core/util/layout_text.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

TextMatrix Layout(std::string_view text) {
  TextMatrix matrix;
  matrix.SetMatrixText(text);
  return matrix;
}

// Rows 2 and 3 share a key, and the expected text is row 2's, so the first matching row wins. Rows
// 5 to 9 show that only a backslash followed by a lowercase n becomes a carriage return: a doubled
// backslash keeps one backslash before the converted pair, while "\N" and a trailing lone
// backslash stay as they are.
TEST(LayoutText, FindsTheLabelOfTheKey) {
  TextMatrix layout = Layout(
      "id\tname\tlabel\n"
      "1\tdkvalultaurl\thttp://example.test/rates.xml\n"
      "2\terr_updating_line\tFeil ved linje %1\\nPr\xC3\xB8v igjen\n"
      "3\terr_updating_line\tsecond\n"
      "4\tempty\t\n"
      "5\tbreaks\t\\n\n"
      "6\tslashes\t\\\\n\n"
      "7\tcapital\t\\N\n"
      "8\tcrlf\ta\rb\\\n"
      "9\trun\t\\n\\n\\\n");
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"dkvalultaurl", "http://example.test/rates.xml"},
      {"err_updating_line", "Feil ved linje %1\rPr\xC3\xB8v igjen"},  // the upper of two rows
      {"name", "label"},  // the header row takes part in the search
      {"empty", ""},
      {"breaks", "\r"},
      {"slashes", "\\\r"},
      {"capital", "\\N"},
      {"crlf", "a\rb\\"},
      {"run", "\r\r\\"},
      {"missing", ""},
      {"DKVALULTAURL", ""},
      {" dkvalultaurl", ""},
  };
  // Keys compare exactly, so a different case or a leading blank finds nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(LayoutText(c.key, layout), c.text) << c.key;
  }
}

// Column headers are matched exactly ("Name" and "Label" fail), and an empty matrix has no columns
// at all.
TEST(LayoutText, EmptyWithoutANameOrLabelColumn) {
  for (std::string_view text :
       {"key\tlabel\ndkvalultaurl\turl\n", "name\ttext\ndkvalultaurl\turl\n", "",
        "Name\tLabel\ndkvalultaurl\turl\n"}) {
    EXPECT_EQ(LayoutText("dkvalultaurl", Layout(text)), "") << text;
  }
}

// Both columns are found by their header name, not by their position.
TEST(LayoutText, ColumnsMayStandAnywhere) {
  TextMatrix layout = Layout("label\tx\tname\nurl\ty\tdkvalultaurl\n");
  EXPECT_EQ(LayoutText("dkvalultaurl", layout), "url");
}

}  // namespace
}  // namespace zelkor
