// One line of progress on standard error for a long transfer (a document going up or down),
// redrawn in place on a terminal and cleared when the transfer ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "log/log.h"

namespace lmr::log {

class ProgressLine {
 public:
  // A line for a transfer about to start, or nothing when standard error is not a terminal or
  // the log level is 0 or below: then nothing but the error line may reach standard error.
  static std::shared_ptr<ProgressLine> ForTerminal(const LMRLogger& logger);

  // Redraws the line, once the transfer has lasted about a second; a quick one shows nothing.
  void Update(std::uint64_t done, std::uint64_t total, std::chrono::steady_clock::duration elapsed);
  // Clears the line, leaving the cursor at the start of an empty line.
  void Finish();

 private:
  explicit ProgressLine(int fd) : fd_(fd) {}
  int fd_;
  bool drawn_ = false;
};

// "3.0 MiB of 12.0 MiB, 1.5 MiB/s"; without a known total "3.0 MiB, 1.5 MiB/s".
std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds);

}  // namespace lmr::log
