#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/platform.h"

namespace zelkor {

// The progress window of an import run: a bar, a time-left line and a Cancel button. Cancel only
// raises m_cancel; the import reads it after each row. Closed when the object goes.
class StatusWindow final : public ProgressEvents {
 public:
  StatusWindow(Platform& platform, const HostWindow* owner);
  ~StatusWindow() override;
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  // Moves the bar; at multiples of 5 refreshes the time-left line; then lets pending window
  // messages run once. Returns at once, without yielding, when the percent has not changed.
  // Throws Failure for a percent outside 0 to 100, as the bar refuses it.
  void Progress(int16_t percent);
  bool m_cancel() const { return cancel_; }
  void Close();

  // The time-left line for the seconds elapsed since activation and the bar's position.
  static std::string TimeLeftText(float elapsed_seconds, float position);

  void OnActivate() override;
  void OnCancel() override { cancel_ = true; }

 private:
  void ShowTimeLeft();

  Platform& platform_;
  std::unique_ptr<ProgressView> view_;
  bool cancel_ = false;
  float start_time_ = 0;
  float position_ = 0;
  std::string status_text_;
};

// Percent of i out of n, rounded to a whole number with halves to even.
int16_t PercentOf(int64_t i, int64_t n);

}  // namespace zelkor
