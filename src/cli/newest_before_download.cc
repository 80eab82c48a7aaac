/*
 * Reads a session's newest stored days ahead of the download. A query that yields nothing becomes
 * kUnreadable; any exception becomes kFailed, and the exception is kept on the session for its run
 * to end with.
 */
#include "cli/newest_before_download.h"

#include <exception>
#include <string>

namespace zelkor::cli {

HeldDays ReadHeldDays(Session& session) {
  HeldDays held;
  std::string error;
  try {
    std::optional<NewestDays> newest = NewestStoredDays(session.us->db(), session.regional, error);
    if (!newest) {
      held.state = HeldDays::State::kUnreadable;
    } else {
      held.newest = std::move(*newest);
    }
  } catch (...) {
    session.failed_before_run = std::current_exception();
    held.state = HeldDays::State::kFailed;
  }
  return held;
}

}  // namespace zelkor::cli
