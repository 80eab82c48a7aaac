/*
 * Shows a progress view through the platform and keeps it current: construction asks the platform
 * for the view with this object as receiver of its events, OnActivate records the start time, and
 * each Progress call moves the bar and, at every fifth percent, rewrites the time-left line from
 * the elapsed seconds and the bar's position. Close drops the view, so the destructor's later call
 * finds none and does nothing.
 */
#include "core/ui/status_window.h"

#include <cmath>

#include "core/base/currency.h"
#include "core/base/failure.h"

namespace zelkor {

namespace {

// The time-left arithmetic goes through the currency conversion, which rounds to four decimals.
double AsCurrencyDouble(double value) {
  auto amount = Currency::FromDouble(value);
  return amount ? amount->ToDouble() : 0.0;
}

}  // namespace

int16_t PercentOf(int64_t i, int64_t n) {
  if (n <= 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int16_t>(
      std::nearbyint(static_cast<double>(i) / static_cast<double>(n) * 100.0));
}

StatusWindow::StatusWindow(Platform& platform, const HostWindow* owner) : platform_(platform) {
  view_ = platform_.ShowProgress(owner, *this);
}

StatusWindow::~StatusWindow() { Close(); }

void StatusWindow::Close() {
  if (!view_) return;
  view_->Close();
  view_.reset();
}

void StatusWindow::OnActivate() {
  start_time_ = static_cast<float>(platform_.SecondsSinceMidnight());
}

void StatusWindow::Progress(int16_t percent) {
  // position_ starts at 0, so a first Progress(0) returns here, and the range check below only
  // ever sees a changed value.
  if (static_cast<float>(percent) == position_) return;
  if (percent < 0 || percent > 100) throw Failure(codes::kInvalidArg, "Invalid property value");
  position_ = percent;
  if (view_) view_->SetBar(percent);
  if (percent % 5 == 0) ShowTimeLeft();
  platform_.DoEvents();
}

std::string StatusWindow::TimeLeftText(float elapsed_seconds, float position) {
  const double elapsed = AsCurrencyDouble(elapsed_seconds);
  const double done = AsCurrencyDouble(position);
  // Scales the elapsed time up to the whole run and subtracts what is done: 30 s at 25 gives 4 ×
  // 30 − 30 = 90 s, which is 1 minute and 30 seconds.
  const double remaining = (100.0 / done) * elapsed - elapsed;
  const double minutes = std::floor(remaining / 60.0);
  const double seconds = std::floor(AsCurrencyDouble(remaining) - 60.0 * minutes);
  std::string text = " Tid igjen ";
  if (minutes > 0) text += std::to_string(static_cast<int64_t>(minutes)) + " minutt og ";
  text += std::to_string(static_cast<int64_t>(seconds)) + " sekund";
  return text;
}

void StatusWindow::ShowTimeLeft() {
  if (position_ == 0) return;
  const float elapsed = static_cast<float>(platform_.SecondsSinceMidnight()) - start_time_;
  status_text_ = TimeLeftText(elapsed, position_);
  if (view_) view_->SetStatusText(status_text_);
}

}  // namespace zelkor
