#pragma once

#include <windows.h>

#include <memory>

#include "core/platform.h"

namespace zelkor::win32 {

// The progress window Status1: a bar from 0 to 100, an "Avbryt" button and a one-panel status
// line, laid out in twips. Modeless; owned by the host's window when there is one.
class ProgressWindow final : public ProgressView {
 public:
  // Creates and shows the window; throws Failure when it cannot be created.
  ProgressWindow(HWND owner, ProgressEvents& events);
  ~ProgressWindow() override;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void SetBar(int percent) override;
  void SetStatusText(std::string_view text) override;
  void Close() override;

  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();

  ProgressEvents& events_;
  HWND window_ = nullptr;
  HWND bar_ = nullptr;
  HWND button_ = nullptr;
  HWND status_ = nullptr;
  bool counted_ = false;  // among the live windows that keep the window class registered
};

// Moves the window to the middle of the primary screen. The halves are taken in twips, as the
// window's and the screen's sizes are measured there; nothing is clamped.
void CenterForm(HWND window);

}  // namespace zelkor::win32
