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

// Each maximal ill-formed subsequence becomes one U+FFFD: the decoding browsers and Python's
// "replace" give, so a page or document reads the same wherever it is decoded.
TEST(TextTest, ValidUtf8ReplacesEachMaximalIllFormedSubsequence) {
  const std::string r(kReplacementCharacter);
  const struct {
    std::string_view text;
    std::string valid;
  } cases[] = {
      {"", ""},
      {"USD", "USD"},
      {"Norske kr\xC3\xB8ner \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Norske kr\xC3\xB8ner \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Norske kr\xF8ner", "Norske kr" + r + "ner"},  // Windows-1252
      {"D\xD8K", "D" + r + "K"},                      // a lead byte that K cannot follow
      {"U\377D", "U" + r + "D"},                      // 0xFF, in octal
      {"\x80", r},                                    // a stray continuation byte
      {"\xE2\x82", r},                                // a character cut short: one
      {"a\xF0\x9F", "a" + r},
      {"\xF0\x9F\x98z", r + "z"},
      {"\xC0\xAF", r + r},  // overlong forms: every byte
      {"\xE0\x80\xAF", r + r + r},
      {"\xED\xA0\x80", r + r + r},                  // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},  // five-byte forms are no UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(ValidUtf8(c.text), c.valid);
    EXPECT_EQ(IsUtf8(c.text), c.valid == c.text);
    EXPECT_TRUE(IsUtf8(c.valid));
  }
}

}  // namespace
}  // namespace zelkor
