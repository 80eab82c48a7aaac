/*
 * Implements the Ctrl-C guard and the one-line terminal progress view. Guards share a process-wide
 * counter that the signal handler raises; each guard remembers the count at its construction and
 * reports any difference. The view keeps percent and status text, builds the line with Line and
 * writes it through Overwrite; Draw limits writes to one per 50 ms, and Refresh draws a change
 * that was held back.
 */
#include "posix/terminal_progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>

namespace zelkor {
namespace {

// The handler touches only this lock-free atomic, which is what a signal handler may do; the
// static_assert holds the lock-free part.
std::atomic<unsigned> interrupts{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The guards alive, and the handling they replaced.
std::mutex guards_mutex;
// installed is true only when the handler really replaced previous_action, so the last guard
// restores only what was changed.
int guards = 0;
struct sigaction previous_action;
bool installed = false;

void OnInterrupt(int) { interrupts.fetch_add(1); }

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
constexpr int kBarWidth = 20;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away is no reason to stop the import
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

InterruptGuard::InterruptGuard() : seen_(interrupts.load()) {
  const std::lock_guard lock(guards_mutex);
  // Only the first of overlapping guards installs, and a process that ignores SIGINT keeps
  // ignoring it.
  if (guards++ > 0) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second Ctrl-C gets the default: the process ends
  if (sigaction(SIGINT, nullptr, &previous_action) != 0 || previous_action.sa_handler == SIG_IGN)
    return;
  installed = sigaction(SIGINT, &action, nullptr) == 0;
}

InterruptGuard::~InterruptGuard() {
  const std::lock_guard lock(guards_mutex);
  if (--guards > 0) return;
  if (installed) sigaction(SIGINT, &previous_action, nullptr);
  installed = false;
}

bool InterruptGuard::TakeInterrupt() {
  const unsigned now = interrupts.load();
  // Several Ctrl-Cs since the last call are taken together by one true.
  if (now == seen_) return false;
  seen_ = now;
  return true;
}

bool InterruptGuard::Interrupted() const { return interrupts.load() != seen_; }

bool TerminalTakesEscapeCodes(const char* term) {
  return term && *term && std::string_view(term) != "dumb";
}

TerminalProgressView::TerminalProgressView(int fd, bool draw, int columns, bool escape_codes)
    : fd_(fd), draw_(draw), columns_(columns), escape_codes_(escape_codes) {
  Draw(true);
}

TerminalProgressView::~TerminalProgressView() { Close(); }

void TerminalProgressView::SetBar(int percent) {
  percent_ = percent;
  Draw(false);
}

void TerminalProgressView::SetStatusText(std::string_view text) {
  status_text_ = text;
  Draw(false);
}

void TerminalProgressView::Refresh() {
  if (dirty_) Draw(false);
}

void TerminalProgressView::Hide() {
  if (!drawn_ || closed_) return;
  Overwrite("");
  if (!escape_codes_) WriteAll(fd_, "\r");
  drawn_ = false;
}

void TerminalProgressView::Close() {
  if (closed_) return;
  closed_ = true;
  if (!drawn_) return;
  Overwrite("");
  if (!escape_codes_) WriteAll(fd_, "\r");
}

// Without escape codes, spaces cover the rest: after a 40-column line, a 30-column one gets 10
// spaces. drawn_width_ only grows, so it is the widest line written.
void TerminalProgressView::Overwrite(const std::string& text) {
  std::string out = "\r" + text;
  if (escape_codes_) {
    out += "\x1b[K";
  } else if (text.size() < drawn_width_) {
    out.append(drawn_width_ - text.size(), ' ');
  }
  WriteAll(fd_, out);
  drawn_width_ = std::max(drawn_width_, text.size());
}

std::string TerminalProgressView::Line() const {
  // With percent 57 the bar has 57*20/100 = 11 '#' and 9 spaces, and the number is padded to three
  // places as " 57".
  const int filled = percent_ * kBarWidth / 100;
  std::string line = "Oppdaterer Valuta [";
  line.append(static_cast<size_t>(filled), '#')
      .append(static_cast<size_t>(kBarWidth - filled), ' ');
  std::string percent = std::to_string(percent_);
  line.append("] ").append(3 - std::min<size_t>(3, percent.size()), ' ').append(percent);
  line.append("%").append(status_text_);
  return line;
}

void TerminalProgressView::Draw(bool force) {
  if (!draw_ || closed_) return;
  const auto now = std::chrono::steady_clock::now();
  // A change within 50 ms of the last drawing is only marked dirty, so a burst of updates costs
  // one write; Refresh or a later change draws it.
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) {
    dirty_ = true;
    return;
  }
  std::string line = Line();
  // Longer than the terminal is wide, the line would wrap and "\r" would no longer return to it.
  if (columns_ > 1 && line.size() >= static_cast<size_t>(columns_))
    line.resize(static_cast<size_t>(columns_) - 1);
  Overwrite(line);
  drawn_ = true;
  dirty_ = false;
  last_draw_ = now;
}

}  // namespace zelkor
