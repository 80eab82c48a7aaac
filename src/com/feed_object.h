#pragma once

#include <memory>

#include "com/dispatch_host_window.h"
#include "com/dispatch_object.h"
#include "com/dispatch_user_context.h"
#include "win32/win_platform.h"

namespace zelkor::com {

// The members both feed classes share: us, parentForm and DownloadNew over a core feed that
// runs on the Windows platform.
template <typename Interface, typename Feed>
class FeedObject : public DispatchObject<Interface> {
 public:
  explicit FeedObject(REFIID iid) : DispatchObject<Interface>(iid), feed_(platform_) {}

  // A host that sets Nothing gets a context over nothing: the first call through it fails
  // as a call on an unset object variable does.
  STDMETHODIMP putref_us(IDispatch** context) override {
    if (context == nullptr) return E_POINTER;
    return this->Call([&] {
      feed_.set_us(std::make_shared<DispatchUserContext>(*context));
      return S_OK;
    });
  }

  STDMETHODIMP putref_parentForm(IDispatch** form) override {
    if (form == nullptr) return E_POINTER;
    return this->Call([&] {
      feed_.set_parentForm(*form ? std::make_shared<DispatchHostWindow>(*form) : nullptr);
      return S_OK;
    });
  }

  // What the feed lets pass (Zelkor: a failure inside its import) fails the call.
  STDMETHODIMP DownloadNew(VARIANT_BOOL* ok) override {
    if (ok == nullptr) return E_POINTER;
    return this->Call([&] {
      *ok = feed_.DownloadNew() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

 protected:
  win32::WinPlatform platform_;
  Feed feed_;
};

}  // namespace zelkor::com
