#pragma once

// What a database holds, read before the download so that a feed command can decide what to
// ask the bank for.

#include "cli/feed_run.h"
#include "core/feeds/norwegian/request_period.h"

namespace zelkor::cli {

struct HeldDays {
  enum class State {
    kRead,        // newest holds the newest stored day of each currency
    kUnreadable,  // the table cannot be read (none yet, say): its run tells what is wrong
    kFailed,      // the database failed, not the query: kept for its run to end with
  };
  State state = State::kRead;
  NewestDays newest;
};

// The session's newest stored days, read without the run's lock: the import under it still
// writes only what is newer than each currency's newest day. A failure of the database itself
// (its connection gone) goes into session.failed_before_run.
HeldDays ReadHeldDays(Session& session);

}  // namespace zelkor::cli
