#pragma once

#include <windows.h>

#include "core/platform.h"

namespace zelkor::win32 {

// A host window as the Windows platform sees it: something that can name its window handle.
class WindowOwner : public HostWindow {
 public:
  // The owner's window, or null when it has none (or cannot say).
  virtual HWND Handle() const = 0;
};

}  // namespace zelkor::win32
