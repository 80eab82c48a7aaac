#pragma once

#include <wrl/client.h>

#include "com/late_bound.h"
#include "win32/window_owner.h"

namespace zelkor::com {

// The host's window (parentForm): its window handle is its hWnd property, when it has one.
class DispatchHostWindow final : public win32::WindowOwner {
 public:
  explicit DispatchHostWindow(Microsoft::WRL::ComPtr<IDispatch> form)
      : form_(std::move(form), "parentForm") {}

  HWND Handle() const override;

 private:
  mutable LateBound form_;
};

}  // namespace zelkor::com
