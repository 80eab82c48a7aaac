#pragma once

#include "core/platform.h"
#include "win32/win_regional.h"

namespace zelkor::win32 {

// The Windows platform: MSXML for downloads, oleaut32 for the regional conversions, a Win32
// window for progress and the thread's own message queue for the yields.
class WinPlatform final : public Platform {
 public:
  const Regional& regional() const override { return regional_; }
  std::unique_ptr<HttpRequest> CreateHttpRequest() override;
  Date Now() const override;
  Date UtcNow() const override;
  double SecondsSinceMidnight() const override;
  std::string MessageText(int32_t code) const override;
  std::unique_ptr<ProgressView> ShowProgress(const HostWindow* owner,
                                             ProgressEvents& events) override;
  void DoEvents() override;

 private:
  WinRegional regional_;
};

}  // namespace zelkor::win32
