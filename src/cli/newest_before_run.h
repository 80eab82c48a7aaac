#pragma once

#include <optional>

#include "cli/feed_run.h"
#include "core/feeds/norwegian/request_period.h"

namespace zelkor::cli {

// A database's newest stored days read ahead of the download, without the run's lock, for a
// command to decide what to ask for. False when the database failed, not the query (its
// connection is gone, say): the failure is kept for its run, which ends with it. Otherwise true,
// newest holding the days or nullopt when the table is missing or cannot be read.
bool ReadNewestBeforeRun(Session& session, std::optional<NewestDays>& newest);

}  // namespace zelkor::cli
