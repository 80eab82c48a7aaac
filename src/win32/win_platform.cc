#include "win32/win_platform.h"

#include <windows.h>

#include "win32/progress_window.h"
#include "win32/system_message.h"
#include "win32/window_owner.h"
#include "win32/xml_http_request.h"

namespace zelkor::win32 {

std::unique_ptr<HttpRequest> WinPlatform::CreateHttpRequest() { return CreateXmlHttpRequest(); }

namespace {

// The clock now as GetLocalTime or GetSystemTime (UTC) gives it.
Date ClockNow(void(WINAPI* read_clock)(LPSYSTEMTIME)) {
  SYSTEMTIME now{};
  read_clock(&now);
  auto day = Date::FromCivil(now.wYear, now.wMonth, now.wDay);
  return day ? day->WithTime(now.wHour, now.wMinute, now.wSecond) : Date();
}

}  // namespace

Date WinPlatform::Now() const { return ClockNow(GetLocalTime); }

Date WinPlatform::UtcNow() const { return ClockNow(GetSystemTime); }

double WinPlatform::SecondsSinceMidnight() const {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
}

std::string WinPlatform::MessageText(int32_t code) const { return SystemMessageText(code); }

std::unique_ptr<ProgressView> WinPlatform::ShowProgress(const HostWindow* owner,
                                                        ProgressEvents& events) {
  HWND owner_window = nullptr;
  if (auto* window = dynamic_cast<const WindowOwner*>(owner)) owner_window = window->Handle();
  if (owner_window != nullptr && !IsWindow(owner_window)) owner_window = nullptr;
  return std::make_unique<ProgressWindow>(owner_window, events);
}

void WinPlatform::DoEvents() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Leave the quit request for the host's own loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace zelkor::win32
