#include "core/base/text.h"

namespace zelkor {

namespace {

// The length of the character that starts text, and whether it is whole; for one that is not,
// the length of its maximal ill-formed subsequence (at least 1). The byte ranges are those of
// the Unicode standard's table of well-formed UTF-8 byte sequences.
struct Utf8Character {
  size_t length;
  bool whole;
};

Utf8Character FirstCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true};
  size_t continuations = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range; later ones take 80..BF
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};  // a continuation byte, C0, C1 or F5..FF
  }
  for (size_t k = 1; k <= continuations; ++k) {
    if (k >= text.size()) return {k, false};
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < low || c > high) return {k, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuations + 1, true};
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string_view Trimmed(std::string_view text, std::string_view characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) + 1 - first);
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Character character = FirstCharacter(text);
    if (!character.whole) return false;
    text.remove_prefix(character.length);
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string valid;
  valid.reserve(text.size() + 8);
  while (!text.empty()) {
    const Utf8Character character = FirstCharacter(text);
    if (character.whole)
      valid += text.substr(0, character.length);
    else
      valid += kReplacementCharacter;
    text.remove_prefix(character.length);
  }
  return valid;
}

}  // namespace zelkor
