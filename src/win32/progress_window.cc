/*
 * Shows a modeless progress window with a bar, a cancel button and a status line, laid out in
 * twips and converted to pixels with the screen's DPI. The constructor registers the window class
 * when no instance is counted, creates the window with the object as creation data and builds the
 * controls; WindowProc finds the object again through the window's user data. Clicks and
 * activations go to ProgressEvents, and each activation re-centres the window. Close, also run by
 * the destructor, destroys the window once and unregisters the class with the last counted
 * instance.
 */
#include "win32/progress_window.h"

#include <commctrl.h>

#include <cmath>

#include "core/base/failure.h"
#include "win32/system_message.h"
#include "win32/wide_text.h"

namespace zelkor::win32 {
namespace {

constexpr wchar_t kClassName[] = L"ZelkorStatus1";
constexpr int kCancelId = 100;
constexpr double kTwipsPerInch = 1440.0;

// Twips of the layout, as left, top, width, height.
struct TwipRect {
  int left, top, width, height;
};
// At 96 DPI the 4545 x 1305 twip client area becomes MulDiv(4545, 96, 1440) = 303 by 87 pixels.
constexpr int kClientWidth = 4545;
constexpr int kClientHeight = 1305;
constexpr TwipRect kBar{0, 60, 4515, 495};
constexpr TwipRect kButton{1800, 660, 1215, 375};
constexpr TwipRect kStatusLine{0, 1065, 4545, 240};

// Instances counted by their constructor whose Close has not run; the class stays registered while
// this is above zero.
int live_windows = 0;

// Taken from the address of CenterForm without adding a reference, so the class belongs to the
// module that holds WindowProc.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&CenterForm), &module);
  return module;
}

// Falls back to 96 on both axes when no screen device context is available.
struct Dpi {
  int x = 96, y = 96;
  Dpi() {
    if (HDC screen = GetDC(nullptr)) {
      x = GetDeviceCaps(screen, LOGPIXELSX);
      y = GetDeviceCaps(screen, LOGPIXELSY);
      ReleaseDC(nullptr, screen);
    }
  }
  int X(int twips) const { return MulDiv(twips, x, 1440); }
  int Y(int twips) const { return MulDiv(twips, y, 1440); }
};

}  // namespace

void CenterForm(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  Dpi dpi;
  // On a 1920-pixel screen at 96 DPI, 15 twips a pixel, a 320-pixel window gives (28800 - 4800) /
  // 2 = 12000 twips, back to 800 pixels.
  double twips_x = kTwipsPerInch / dpi.x, twips_y = kTwipsPerInch / dpi.y;
  double left =
      (GetSystemMetrics(SM_CXSCREEN) * twips_x - (outer.right - outer.left) * twips_x) / 2;
  double top = (GetSystemMetrics(SM_CYSCREEN) * twips_y - (outer.bottom - outer.top) * twips_y) / 2;
  SetWindowPos(window, nullptr, static_cast<int>(std::lround(left / twips_x)),
               static_cast<int>(std::lround(top / twips_y)), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ProgressWindow::ProgressWindow(HWND owner, ProgressEvents& events) : events_(events) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  HINSTANCE module = ThisModule();
  // An already registered class is accepted; a failure throws before the count is raised, so
  // nothing needs undoing.
  if (live_windows == 0) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &ProgressWindow::WindowProc;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
      throw Failure(hr, SystemMessageText(hr));
    }
  }

  // No system menu: no control box. Without an owner a tool window keeps it out of the task
  // bar; an owned window is never there.
  DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  DWORD ex_style = WS_EX_DLGMODALFRAME | (owner == nullptr ? WS_EX_TOOLWINDOW : 0);
  Dpi dpi;
  RECT frame{0, 0, dpi.X(kClientWidth), dpi.Y(kClientHeight)};
  // Adds the caption and frame of the same styles given to CreateWindowExW, so the client area
  // gets exactly the twip layout.
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;

  // Start centred over the owner (or the screen); activation then centres it on the screen.
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr) GetWindowRect(owner, &over);
  // Integer halves, not clamped: a window wider than its owner starts left of the owner's edge.
  int left = over.left + (over.right - over.left - width) / 2;
  int top = over.top + (over.bottom - over.top - height) / 2;

  // Counted before creation so that Close, run on failure, pairs the decrement and unregisters the
  // class if no other instance remains.
  ++live_windows;
  counted_ = true;
  window_ = CreateWindowExW(ex_style, kClassName, Wide("Oppdaterer Valuta").c_str(), style, left,
                            top, width, height, owner, nullptr, module, this);
  if (window_ == nullptr) {
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    Close();
    throw Failure(hr, SystemMessageText(hr));
  }
  CreateControls();
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
}

void ProgressWindow::CreateControls() {
  Dpi dpi;
  HINSTANCE module = ThisModule();
  auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  // Creates one child at the twip rectangle in pixels, with id as its control identifier, and
  // gives it the default GUI font without redrawing.
  auto place = [&](const wchar_t* kind, const wchar_t* text, DWORD style, TwipRect r, int id) {
    HWND control =
        CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, dpi.X(r.left), dpi.Y(r.top),
                        dpi.X(r.width), dpi.Y(r.height), window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, nullptr);
    SendMessageW(control, WM_SETFONT, font, FALSE);
    return control;
  };
  bar_ = place(PROGRESS_CLASSW, nullptr, 0, kBar, 0);
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  button_ =
      place(L"BUTTON", Wide("Avbryt").c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, kButton, kCancelId);
  // Placed by hand at the bottom edge: the client area never changes size.
  status_ = place(STATUSCLASSNAMEW, nullptr, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                  kStatusLine, 0);
  // One part whose right edge of -1 reaches the end of the line; CCS_NORESIZE and
  // CCS_NOPARENTALIGN keep the status bar at kStatusLine.
  int single_panel = -1;
  SendMessageW(status_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&single_panel));
  SetFocus(button_);
}

ProgressWindow::~ProgressWindow() { Close(); }

void ProgressWindow::SetBar(int percent) {
  if (bar_ != nullptr) SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void ProgressWindow::SetStatusText(std::string_view text) {
  if (status_ != nullptr) {
    SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
  }
}

void ProgressWindow::Close() {
  // counted_ lets the work run once, whether Close is called directly, after a failed creation or
  // by the destructor.
  if (!counted_) return;
  counted_ = false;
  if (window_ != nullptr) {
    HWND window = window_;
    // Cleared before DestroyWindow, so WindowProc's window_ check sends the teardown's messages to
    // DefWindowProcW and no event reaches ProgressEvents.
    window_ = bar_ = button_ = status_ = nullptr;
    DestroyWindow(window);
  }
  // The class goes with the last window, so that an unloaded DLL leaves no procedure behind.
  if (--live_windows == 0) UnregisterClassW(kClassName, ThisModule());
}

LRESULT CALLBACK ProgressWindow::WindowProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<ProgressWindow*>(create->lpCreateParams)->window_ = window;
  }
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT ProgressWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      // Handled, then passed on, so the default activation still runs.
      if (LOWORD(wparam) != WA_INACTIVE) {
        CenterForm(window_);
        events_.OnActivate();
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wparam) == kCancelId && HIWORD(wparam) == BN_CLICKED) events_.OnCancel();
      return 0;
    // Swallowing the close request leaves Close as the only way the window goes.
    case WM_CLOSE:
      // No control box: the window goes only when the run ends.
      return 0;
    case WM_NCDESTROY:
      // Later messages for this handle then find no object.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace zelkor::win32
