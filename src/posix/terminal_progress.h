#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/platform.h"

namespace zelkor {

// Ctrl-C while a progress view (or a loop over databases) is up: the first one only raises a
// flag, which the platform hands to the view's owner as a Cancel click; the handler then falls
// back to the default, so a second Ctrl-C ends the process. Guards may overlap, in several
// threads: the first installs the handler, the last puts the previous handling back, and each
// sees every Ctrl-C that came while it lived.
class InterruptGuard {
 public:
  InterruptGuard();   // installs the handler (unless the process ignores SIGINT)
  ~InterruptGuard();  // puts the previous handling back
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // True once for each Ctrl-C received since the last call (or the guard's construction).
  bool TakeInterrupt();
  // True when a Ctrl-C came since the guard's construction; takes nothing.
  bool Interrupted() const;

 private:
  unsigned seen_;  // the count of Ctrl-Cs already seen
};

// False for a terminal that shows escape codes as they are: TERM unset, empty or "dumb".
bool TerminalTakesEscapeCodes(const char* term);

// The progress window drawn as one line on a terminal: caption, bar, percent and the time-left
// line. Redrawn at most about 20 times a second; nothing is drawn when draw is false. Without
// escape codes (a dumb terminal) what is left of a longer line before is blanked with spaces.
class TerminalProgressView final : public ProgressView {
 public:
  TerminalProgressView(int fd, bool draw, int columns, bool escape_codes = true);
  ~TerminalProgressView() override;

  void SetBar(int percent) override;
  void SetStatusText(std::string_view text) override;
  void Close() override;

  // Draws what changed since the last drawing when the interval has passed.
  void Refresh();
  // Blanks the drawn line, so that other text can be written where it was; the next change
  // (or Redraw) draws it again.
  void Hide();
  // Draws the line now.
  void Redraw() { Draw(true); }
  bool closed() const { return closed_; }
  // The line as it is drawn, without the terminal controls.
  std::string Line() const;

 private:
  void Draw(bool force);
  // Back to the start of the line, then text, with the rest of the old line cleared.
  void Overwrite(const std::string& text);

  int fd_;
  bool draw_;
  int columns_;
  bool escape_codes_;
  size_t drawn_width_ = 0;  // of the line on the terminal now
  int percent_ = 0;
  std::string status_text_;
  bool dirty_ = false;
  bool drawn_ = false;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace zelkor
