/*
 * Keeps query results in memory under names between the host's calls, and reads fields and text
 * from them. Open stores a set under its name and replaces any set already there. Find throws for
 * an unknown name. Text finds the set and joins each value's regional text with the caller's
 * separators.
 */
#include "db/record_sets.h"

#include "core/base/failure.h"
#include "core/base/text.h"
#include "core/util/convert.h"

namespace zelkor {

namespace {

// Tries a double as a currency amount first and keeps the generic conversion for when that gives
// nothing. A value that has no text at all becomes an empty field.
std::string ValueText(const HostValue& value, const Regional& regional) {
  // A binary floating-point column holds amounts: through the currency type, so that the text
  // reads back with the regional conversion.
  if (const double* real = value.get_if<double>()) {
    if (auto amount = Currency::FromDouble(*real)) return regional.CurrencyToText(*amount);
  }
  return ConvertToText(value, regional).value_or("");
}

}  // namespace

// The first column whose name matches wins. The name is checked before the rows, so an unknown
// field throws even on a result with no rows.
HostValue RecordSet::FirstRowField(std::string_view field, const HostValue& def) const {
  for (size_t column = 0; column < columns.size(); ++column) {
    if (!EqualsNoCase(columns[column], field)) continue;
    if (rows.empty() || rows.front()[column].is_null()) return def;
    return rows.front()[column];
  }
  throw Failure(codes::kBadIndex, "the result has no field named " + std::string(field));
}

void RecordSets::Open(std::string_view name, RecordSet set) {
  // A name that is already open gets the new set.
  sets_.insert_or_assign(std::string(name), std::move(set));
}

void RecordSets::Close(std::string_view name) {
  if (const auto it = sets_.find(name); it != sets_.end()) sets_.erase(it);
}

const RecordSet& RecordSets::Find(std::string_view name) const {
  const auto it = sets_.find(name);
  if (it == sets_.end())
    throw Failure(codes::kBadIndex, "no record set is open under the name " + std::string(name));
  return it->second;
}

std::string RecordSets::Text(std::string_view name, char column_separator, char row_separator,
                             const Regional& regional) const {
  std::string text;
  // An empty set gives an empty text, and an unknown name throws here before anything is built.
  for (const std::vector<HostValue>& row : Find(name).rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      if (column > 0) text += column_separator;
      text += ValueText(row[column], regional);
    }
    text += row_separator;
  }
  return text;
}

}  // namespace zelkor
