// Loads any text into a text matrix and checks that what it writes back loads to the same shape
// and cells.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/failure.h"
#include "core/host/text_matrix.h"
#include "fuzz_check.h"

using zelkor::Failure;
using zelkor::TextMatrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TextMatrix first;
  try {
    first.SetMatrixText(text);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.code() == zelkor::codes::kOverflow);
    return 0;
  }
  FUZZ_CHECK((first.RowCount() == 0) == text.empty());
  FUZZ_CHECK((first.RowCount() == 0) == (first.ColumnCount() == 0));

  const std::string written = first.MatrixText();
  TextMatrix second;
  second.SetMatrixText(written);
  FUZZ_CHECK(second.RowCount() == first.RowCount());
  FUZZ_CHECK(second.ColumnCount() == first.ColumnCount());
  FUZZ_CHECK(second.MatrixText().size() <= written.size());

  // A last cell that ends in a carriage return loses it once a line feed follows; every other
  // cell comes back as it was.
  const int64_t cells = static_cast<int64_t>(first.RowCount()) * first.ColumnCount();
  if (cells <= 200000) {
    for (int row = 1; row <= first.RowCount(); ++row) {
      for (int column = 1; column <= first.ColumnCount(); ++column) {
        const std::string_view before = first.TextArray(column, row);
        const std::string_view after = second.TextArray(column, row);
        if (column == first.ColumnCount() && before.ends_with('\r')) {
          FUZZ_CHECK(after == before.substr(0, before.size() - 1));
        } else {
          FUZZ_CHECK(after == before);
        }
      }
    }
  }

  // Lookups on whatever was loaded stay inside the matrix.
  const int column = first.FindColumn(first.TextArray(1, 1), 1, 1);
  FUZZ_CHECK(column >= 0 && column <= first.ColumnCount());
  const int row = first.FindRow(first.TextArray(1, first.RowCount()), 1, 1);
  FUZZ_CHECK(row >= 0 && row <= first.RowCount());
  return 0;
}
