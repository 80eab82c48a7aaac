#include "com/dispatch_host_window.h"

namespace zelkor::com {

HWND DispatchHostWindow::Handle() const {
  try {
    if (!form_.Find(L"hWnd")) return nullptr;
    Variant handle = form_.Get(L"hWnd");
    Variant number;
    if (FAILED(VariantChangeType(number.get(), handle.get(), 0, VT_I8))) return nullptr;
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(V_I8(number.get())));
  } catch (...) {
    // A window that cannot name its handle owns nothing: the progress window goes unowned.
    return nullptr;
  }
}

}  // namespace zelkor::com
