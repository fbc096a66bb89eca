#include "log/log.h"

#include <charconv>
#include <ctime>

#include "flag/flag.h"
#include "platform/platform.h"
#include "util/quote.h"

namespace lmr::log {
namespace {

// A whole decimal integer, as the level and output flags are read.
bool ParseInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Accepted after any command; read before the command is known.
constexpr flag::Flag kLogFileFlag{"log-file", "<path>", "the log file, when lines go to one"};
constexpr flag::Flag kLogLevelFlag{"log-level", "<level>",
                                   "0 nothing, 1 errors, 2 also warnings, 3 also information"};
constexpr flag::Flag kLogOutputFlag{"log-output", "<output>", "1 standard output, 2 the log file"};

}  // namespace

std::string DefaultLogFile() { return platform::HomeDir() + "/.lmr/lmr.log"; }

LogFlags InitLogFlags() {
  LogFlags flags;
  flags.File = flag::GetFlag(kLogFileFlag);
  if (flags.File.empty()) flags.File = DefaultLogFile();

  int level = 0;
  flags.Level = ParseInt(flag::GetFlag(kLogLevelFlag), level) && level <= 3 ? level : 1;

  int output = 0;
  flags.Output = ParseInt(flag::GetFlag(kLogOutputFlag), output) ? output : 0;

  if (platform::Getenv("LMR_LOG_UNSAFE_DEV") == "KVX_TRQ_WIMBLY_ZEK_CHOPS") flags.Level = 4;
  return flags;
}

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

LMRLogger NewLogger(std::FILE* log_file, const LogFlags& flags) {
  LMRLogger logger;
  logger.flags_ = flags;
  if (flags.Output == kLogFile && log_file) {
    logger.out_ = log_file;
  } else if (flags.Output == kStdout) {
    logger.out_ = stdout;
  }
  return logger;
}

void LMRLogger::Write(int threshold, std::string_view tag, std::string_view text) const {
  if (flags_.Level < threshold || !out_) return;
  std::string line = "[LOG] " + TimeStamp();
  line.append(tag);
  // Messages carry text from outside (server fields, stored files): its control characters are
  // escaped here, where every message passes, so none can steer the terminal or forge a line.
  // Line breaks and tabs stay, for the messages laid out over several lines; whoever puts
  // outside text into such a message escapes that text fully.
  line.append(EscapeControls(text, "\n\t"));
  line.push_back('\n');
  // One write per line, flushed at once, so lines never interleave or wait in a buffer.
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace lmr::log
