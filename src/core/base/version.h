#pragma once

namespace zelkor {

// The release number, from the project version in CMakeLists.txt. It is defined in a source
// generated at configure time, so that a version bump recompiles that one file and relinks.
extern const char kVersion[];

}  // namespace zelkor
