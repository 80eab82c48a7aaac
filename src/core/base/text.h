#pragma once

#include <string>
#include <string_view>

// Text helpers shared by the core, the platform layers and the gateways. They look at ASCII
// only, whatever the process locale: feed and database texts are bytes in UTF-8.

namespace zelkor {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// ASCII lower case; other bytes stay as they are.
std::string AsciiLower(std::string_view text);
// Equal but for the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

// What trails a message line from a library: blanks and line breaks.
inline constexpr std::string_view kBlanksAndLineBreaks = " \r\n";
// The text without any of the characters at either end; blanks unless told otherwise.
std::string_view Trimmed(std::string_view text, std::string_view characters = " ");

// True when text is well-formed UTF-8: no stray or missing continuation byte, no overlong form,
// no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);
// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
// text as well-formed UTF-8, for every output a person or program reads: each maximal
// ill-formed subsequence (a byte that starts no character, or the start of a character cut short
// by the byte that cannot follow) becomes one U+FFFD, as the Unicode standard recommends and
// browsers decode. So "kr\xF8ner" reads "kr\uFFFDner", a cut "\xE2\x82" one U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace zelkor
