// The program's leveled logger. Settings come from the "log-file", "log-level" and
// "log-output" flags and LMR_LOG_UNSAFE_DEV, read once at start-up. By default nothing is
// written anywhere.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "util/error.h"

namespace lmr::log {

// Where the logger's lines go.
enum OutputMode : int { kDiscard = 0, kStdout = 1, kLogFile = 2 };

struct LogFlags {
  std::string File;  // path of the log file
  int Level = 1;     // 1 errors, 2 warnings, 3 information, 4 debug; 0 or less: nothing
  int Output = 0;    // an OutputMode; any other value discards
};

// Reads the settings from the process arguments (flag::SetProcessArgs) and the environment.
LogFlags InitLogFlags();
// The default log file: the home directory joined with ".lmr" and "lmr.log".
std::string DefaultLogFile();

// The local date and time stamp that starts each line after the prefix:
// "YYYY/MM/DD HH:MM:SS ".
std::string TimeStamp();

class LMRLogger {
 public:
  // A logger that writes nothing.
  LMRLogger() = default;

  const LogFlags& Flags() const { return flags_; }
  // Replaces the destination; nullptr discards. The logger does not own the stream.
  void SetOutput(std::FILE* out) { out_ = out; }
  std::FILE* Output() const { return out_; }

  // Each writes one line "[LOG] <stamp>(LEVEL) <text>" when the level allows. The text is
  // never used as a format; its control characters other than line breaks and tabs are
  // written as escapes (EscapeControls).
  void LogErr(const Error& err) const { Write(1, "(ERROR) ", err.Text()); }
  void LogErrString(std::string_view text) const { Write(1, "(ERROR) ", text); }
  void LogWarn(std::string_view text) const { Write(2, "(WARN) ", text); }
  void LogInfo(std::string_view text) const { Write(3, "(INFO) ", text); }
  void LogDevUnsafe(std::string_view text) const { Write(4, "(DEBUG) ", text); }

 private:
  friend LMRLogger NewLogger(std::FILE* log_file, const LogFlags& flags);
  void Write(int threshold, std::string_view tag, std::string_view text) const;

  LogFlags flags_;
  std::FILE* out_ = nullptr;
};

// Builds the logger: lines go to `log_file` when Output is 2 and a file is given, to standard
// output when Output is 1, and nowhere otherwise.
LMRLogger NewLogger(std::FILE* log_file, const LogFlags& flags);

}  // namespace lmr::log
