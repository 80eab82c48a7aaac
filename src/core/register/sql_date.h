#pragma once

#include <string>

#include "core/base/host_value.h"
#include "core/host/user_context.h"
#include "core/platform.h"

namespace zelkor {

// The date pattern for the host's date order ("dmy", "mdy", "ydm", "ymd" in any case), with
// "/" standing for the system's date separator; "dd/mm/yyyy" for anything else or no context.
std::string DateOrderFormat(UserContext* context);

// The date written in the database's order, without qualifiers; "." becomes "/". Empty when the
// value is no date or the context cannot be asked. Never throws.
std::string SqlDate(const HostValue& value, UserContext* context, const Regional& regional);

}  // namespace zelkor
