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

}  // namespace zelkor
