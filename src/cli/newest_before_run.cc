#include "cli/newest_before_run.h"

#include <exception>
#include <string>

namespace zelkor::cli {

bool ReadNewestBeforeRun(Session& session, std::optional<NewestDays>& newest) {
  std::string error;  // the import under the lock says what is wrong with the table
  try {
    newest = NewestStoredDays(session.us->db(), session.regional, error);
    return true;
  } catch (...) {
    session.failed_before_run = std::current_exception();
    return false;
  }
}

}  // namespace zelkor::cli
