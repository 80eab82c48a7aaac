#pragma once

namespace zelkor {

// How a gateway opens its database: the commands that only look (status, report) open it so
// that nothing they run can write.
enum class DatabaseAccess { kReadWrite, kReadOnly };

}  // namespace zelkor
