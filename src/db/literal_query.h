#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// A query taken apart into its skeleton and its string literals.
struct LiteralQuery {
  std::string skeleton;                 // the query with each string literal '...' replaced by ?
  std::vector<std::string_view> texts;  // the literals' texts, in order: views into the query
};

// Recognizes one SELECT whose string literals SQLite reads exactly as it reads the same texts
// bound as TEXT parameters into the skeleton: the same rows, values and column names. It
// refuses everything it cannot show to be so (see literal_query.cc); those go to SQLite as text.
std::optional<LiteralQuery> ParseLiteralQuery(std::string_view query);

}  // namespace zelkor
