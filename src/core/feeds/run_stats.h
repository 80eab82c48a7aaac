#pragma once

#include <cstdint>
#include <string>

namespace zelkor {

// What the last run of a feed did, for the command's summary line.
struct RunStats {
  int64_t lines_read = 0;            // lines of the answer, or rates of the matrix
  int64_t rows_written = 0;          // rows the database accepted into c..valuta_dag
  int64_t currencies_refreshed = 0;  // successful register updates
  bool cancelled = false;
  // The bank had no rates in the narrowed range asked for (its HTTP 404): nothing new.
  bool nothing_new = false;
  // The description of a failure that ended the run without setting the error text, which
  // keeps what it held; empty when there was none.
  std::string unexpected_failure;
};

}  // namespace zelkor
