#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/host_value.h"
#include "core/platform.h"

namespace zelkor {

// A query's result, read whole into memory.
struct RecordSet {
  std::vector<std::string> columns;
  std::vector<std::vector<HostValue>> rows;

  // The field of the first row; def when there is no row or the value is null. Field names
  // compare without case; an unknown one throws Failure.
  HostValue FirstRowField(std::string_view field, const HostValue& def) const;
};

// The record sets the database holds by name between the host's calls.
class RecordSets {
 public:
  void Open(std::string_view name, RecordSet set);
  void Close(std::string_view name);                   // an unknown name is no error
  const RecordSet& Find(std::string_view name) const;  // throws Failure for an unknown name
  // All rows, fields in query order split by column_separator, each row followed by
  // row_separator, values in the regional forms so that they read back with its conversions.
  std::string Text(std::string_view name, char column_separator, char row_separator,
                   const Regional& regional) const;

 private:
  std::map<std::string, RecordSet, std::less<>> sets_;
};

}  // namespace zelkor
