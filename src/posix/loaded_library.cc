/*
 * Wraps dlopen and dlsym, turning each failure into a Failure that names the library.
 */
#include "posix/loaded_library.h"

#include <dlfcn.h>

#include "core/base/failure.h"

namespace zelkor {

LoadedLibrary::LoadedLibrary(const char* soname) : soname_(soname) {
  // RTLD_NOW resolves every symbol at load, so a library that cannot be linked fails here rather
  // than at a later call.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    throw Failure(codes::kNoObject, "the library " + soname_ + " cannot be loaded" +
                                        (reason ? std::string(": ") + reason : std::string()));
  }
}

void* LoadedLibrary::Symbol(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (!symbol) throw Failure(codes::kNoObject, "the library " + soname_ + " has no " + name);
  return symbol;
}

}  // namespace zelkor
