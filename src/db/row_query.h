#pragma once

#include <string>
#include <string_view>

#include "db/record_sets.h"

namespace zelkor {

// Queries whose whole result the caller reads row by row with typed values, for the checks and
// the report that sum up the rate tables. The host's names (c..valuta_dag) may be used as in the
// gateway's own calls.
class RowQuery {
 public:
  virtual ~RowQuery() = default;
  // Throws Failure when the database refuses the query.
  virtual RecordSet Select(std::string_view query) = 0;
  // The type a query casts an exact number to for floating arithmetic on this database.
  virtual std::string RealType() const { return "double precision"; }
};

}  // namespace zelkor
