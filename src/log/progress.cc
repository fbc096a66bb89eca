/*
 * Shows a transfer's progress as one line that is rewritten in place. ForTerminal decides whether
 * there is a line at all, Update draws it from ProgressText, and Finish erases it if drawn_ says
 * something was written.
 */
#include "log/progress.h"

#include <unistd.h>

#include <cstdio>

namespace lmr::log {
namespace {

// Divides by 1024 until the value fits its unit: 1536 gives "1.5 KiB". TiB is the last unit, so
// larger values just grow in number.
std::string SizeText(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return buf;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;  // a display only: nothing to report if the terminal is gone
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Callers must expect null. The constructor is private, which rules out make_shared.
std::shared_ptr<ProgressLine> ProgressLine::ForTerminal(const LMRLogger& logger) {
  if (logger.Flags().Level <= 0 || !::isatty(STDERR_FILENO)) return nullptr;
  return std::shared_ptr<ProgressLine>(new ProgressLine(STDERR_FILENO));
}

void ProgressLine::Update(std::uint64_t done, std::uint64_t total,
                          std::chrono::steady_clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds < 1.0) return;
  // "\x1b[K" clears what a longer earlier line left to the right.
  WriteAll(fd_, "\r" + ProgressText(done, total, seconds) + "\x1b[K");
  drawn_ = true;
}

void ProgressLine::Finish() {
  if (drawn_) WriteAll(fd_, "\r\x1b[K");
  drawn_ = false;
}

// A total of 0 means unknown. The rate is the average since the start, left out at zero seconds to
// avoid the division.
std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds) {
  std::string text = SizeText(static_cast<double>(done));
  if (total > 0) text += " of " + SizeText(static_cast<double>(total));
  if (seconds > 0) text += ", " + SizeText(static_cast<double>(done) / seconds) + "/s";
  return text;
}

}  // namespace lmr::log
