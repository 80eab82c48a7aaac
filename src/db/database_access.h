#pragma once

namespace zelkor {

// How a gateway opens its database. Read-only is for commands that must leave it as it was:
// the database itself refuses every write, not just the command's own code.
enum class DatabaseAccess { kReadWrite, kReadOnly };

}  // namespace zelkor
