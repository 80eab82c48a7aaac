#pragma once

#include <string>

#include "core/host/sql_statement.h"
#include "db/record_sets.h"

namespace zelkor {

// Queries whose whole result the caller reads row by row with typed values, for the checks and
// the report that sum up the rate tables. Their tables are pieces of the statement (kValutaDag),
// which each database names its own way.
class RowQuery {
 public:
  virtual ~RowQuery() = default;
  // Throws Failure when the database refuses the query.
  virtual RecordSet Select(const SqlStatement& query) = 0;
  // The type a query casts an exact number to for floating arithmetic on this database.
  virtual std::string RealType() const { return "double precision"; }
};

}  // namespace zelkor
