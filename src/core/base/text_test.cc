#include "core/base/text.h"

#include <gtest/gtest.h>

namespace zelkor {
namespace {

TEST(TextTest, TrimmedTakesOnlyTheGivenCharactersFromTheEnds) {
  const struct {
    std::string_view text;
    std::string_view characters;
    std::string_view trimmed;
  } cases[] = {
      {"  USD ", " ", "USD"},
      {" U S D ", " ", "U S D"},
      {"\tUSD\t", " ", "\tUSD\t"},  // a tab is no blank: a code holding one stays unusable
      {"   ", " ", ""},
      {"", " ", ""},
      {"could not connect\r\n", kBlanksAndLineBreaks, "could not connect"},
      {"ERROR:  line one\nline two\n", kBlanksAndLineBreaks, "ERROR:  line one\nline two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Trimmed(c.text, c.characters), c.trimmed);
  }
}

}  // namespace
}  // namespace zelkor
