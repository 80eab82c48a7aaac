/*
 * Masks passwords in driver error texts and works out how runs of one-row inserts in a batch are
 * merged into many-row inserts within a server's parameter limit.
 */
#include "db/database_driver.h"

#include <algorithm>

namespace zelkor {

std::string WithoutPassword(std::string message, std::string_view password) {
  if (password.empty()) return message;
  // The search resumes just past the inserted "***", so the mask itself is never matched again.
  for (size_t at = message.find(password); at != std::string::npos;
       at = message.find(password, at + 3)) {
    message.replace(at, password.size(), "***");
  }
  return message;
}

size_t MergedRun(std::span<const SqlStatement> all, size_t first, size_t max_rows) {
  size_t run = 1;
  if (all[first].InsertHead().empty()) return run;
  while (first + run < all.size() && run < max_rows && all[first + run].SameShape(all[first]))
    ++run;
  return run;
}

size_t MaxMergedRows(const SqlBatch& batch, size_t max_markers) {
  // Starting at 1 keeps a batch with no inserts, or inserts of zero values, from dividing by zero.
  size_t columns = 1;
  for (const SqlStatement& statement : batch) {
    if (!statement.InsertHead().empty()) columns = std::max(columns, statement.ArgumentCount());
  }
  // For example, 2099 markers over 5 values gives 419 rows; 999 over 2000 values gives 0, which is
  // raised to 1.
  return std::clamp<size_t>(max_markers / columns, 1, kMaxMergedRows);
}

std::vector<SqlStatement> MergedStatements(const SqlBatch& batch, size_t max_markers) {
  return MergedInserts(batch.statements(), MaxMergedRows(batch, max_markers));
}

}  // namespace zelkor
