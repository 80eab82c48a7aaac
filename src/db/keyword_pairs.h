#pragma once

// libpq's "key=value" connection texts as libpq reads them, for showing and masking them
// without a password.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zelkor {

inline bool IsKeywordSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Calls each(key, value_begin, value_end) for each pair, the value's positions in text (quotes
// included). False when the text stops reading as pairs; *stop is then where the pair that
// does not read begins.
template <typename Each>
bool ForEachKeyword(std::string_view text, Each each, size_t* stop) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsKeywordSpace(text[i])) ++i;
    if (i == n) return true;
    *stop = i;
    const size_t key_start = i;
    while (i < n && text[i] != '=' && !IsKeywordSpace(text[i])) ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    while (i < n && IsKeywordSpace(text[i])) ++i;
    if (i == n || text[i] != '=') return false;
    ++i;
    while (i < n && IsKeywordSpace(text[i])) ++i;
    const size_t value_start = i;
    if (i < n && text[i] == '\'') {
      for (++i; i < n && text[i] != '\''; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= n) return false;
      ++i;
    } else {
      for (; i < n && !IsKeywordSpace(text[i]); ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i, n);
    }
    each(key, value_start, i);
  }
}

}  // namespace zelkor
