#pragma once

// The values of the server's answers as the gateway hands them over.

#include "core/base/host_value.h"
#include "db/record_sets.h"

struct pg_result;

namespace zelkor {

// A field of a result: null as null; booleans, integers, numerics (within the currency range
// as amounts, beyond it as doubles), floats, dates and timestamps as those; everything else,
// and what does not read as its type, as its text.
HostValue PostgresValue(const pg_result* result, int row, int column);

// A result's column names and all its rows.
RecordSet PostgresRows(const pg_result* result);

}  // namespace zelkor
