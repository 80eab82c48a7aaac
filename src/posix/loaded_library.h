#pragma once

#include <string>

namespace zelkor {

// A shared library opened by its soname when it is first needed rather than when the command
// starts: each library the loader maps and relocates at start costs every run, also the runs
// that never call it. It stays loaded for the life of the process.
class LoadedLibrary {
 public:
  // Throws Failure (codes::kNoObject) naming the library and the loader's reason.
  explicit LoadedLibrary(const char* soname);

  // Sets function to the library's symbol name; throws Failure when it has none.
  template <typename Function>
  void Resolve(const char* name, Function& function) const {
    function = reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace zelkor
