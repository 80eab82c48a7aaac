#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "core/base/date.h"
#include "core/host/user_context.h"
#include "core/platform.h"

// What the Norwegian request asks for: the three years the bank's table covers, or, for a host
// that knows what it holds, only the days from the newest it has.

namespace zelkor {

// The newest stored day of each currency code.
using NewestDays = std::unordered_map<std::string, Date>;

// The newest stored day of each currency in c..valuta_dag, read through the host's gateway
// (RunNewestDays). A table that cannot be read must never pass for an empty one: nullopt, with
// a text in error saying what was unreadable.
std::optional<NewestDays> NewestStoredDays(DatabaseGateway& db, const Regional& regional,
                                           std::string& error);

// A currency is current when its newest day is at most this many days before the table's
// newest day; one further behind (a series the bank stopped) does not hold the start back.
inline constexpr int kCurrentWithinDays = 30;

// The first day of the three-year request made on today: the same day three years before.
CivilDate ThreeYearStart(CivilDate today);

// The first day a request needs to bring newest up to date: the oldest newest day among the
// current currencies. nullopt when newest is empty (every line is new: the three years).
std::optional<CivilDate> NarrowedStart(const NewestDays& newest);

}  // namespace zelkor
