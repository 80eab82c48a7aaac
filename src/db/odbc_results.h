#pragma once

#include "db/odbc_library.h"
#include "db/record_sets.h"

namespace zelkor {

// Reads the current result of an executed statement whole into *set, each value typed by its
// column: integers, exact decimals as Currency (a double beyond its range), floating numbers,
// dates and timestamps as Date, bits as bool, everything else as UTF-8 text. False when the
// driver fails while fetching. narrow: texts are fetched as 8-bit characters, which an ANSI
// driver of a UTF-8 database (SQLite) hands over unchanged, where the driver manager's
// conversion from its 8-bit characters would mangle them.
bool ReadOdbcResult(const OdbcHandle& statement, bool narrow, RecordSet* set);

}  // namespace zelkor
