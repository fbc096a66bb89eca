// The entry point: logging, the command table, the profiler and the dispatcher.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/dispatcher.h"
#include "command/command.h"
#include "command/table.h"
#include "flag/flag.h"
#include "log/log.h"
#include "platform/platform.h"
#include "transport/client.h"

namespace {

using lmr::command::CommandMeta;

// True when the variable, lower-cased, is "1", "true", "y" or "yes".
bool isEnvFlagEnabled(const char* name) {
  std::string value = lmr::platform::Getenv(name).value_or("");
  for (char& c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return value == "1" || value == "true" || value == "y" || value == "yes";
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// Reads the logging settings and opens the log file when lines go there. A log file that
// cannot be opened ends the process before any command runs.
std::pair<LogFile, lmr::log::LMRLogger> configureLogger() {
  lmr::log::LogFlags flags = lmr::log::InitLogFlags();
  LogFile file;
  if (flags.Output == lmr::log::kLogFile) {
    auto opened = lmr::platform::OpenAppend(flags.File, 0600);
    if (!opened) {
      std::string line = lmr::log::TimeStamp() + opened.error().Text() + "\n";
      std::fputs(line.c_str(), stderr);
      std::exit(1);
    }
    file.reset(*opened);
  }
  lmr::log::LMRLogger logger = lmr::log::NewLogger(file.get(), flags);
  return {std::move(file), std::move(logger)};
}

lmr::cli::CLI configureCLI(CommandMeta& meta, int argc, char** argv) {
  lmr::cli::CLI cli;
  cli.Name = "lmr";
  cli.Version = LMR_VERSION;
  cli.HelpWriter = meta.Out;
  for (int i = 1; i < argc; ++i) cli.Args.emplace_back(argv[i]);
  // Beta commands: only with LMR_ENABLE_BETA exactly "true".
  cli.Commands = lmr::command::Commands(lmr::platform::Getenv("LMR_ENABLE_BETA") == "true");
  cli.RunCommand = [&meta](const lmr::command::CommandRow& row,
                           const std::vector<std::string>& args) {
    return lmr::command::RunCommand(meta, row, args);
  };
  return cli;
}

// CPU profiling for the length of the run, into a fresh private directory. gperftools is loaded
// only when profiling is asked for: linking it would cost every run its start-up time.
class Profiler {
 public:
  Profiler() {
    auto start = reinterpret_cast<int (*)(const char*)>(
        lmr::platform::LoadSymbol("libprofiler.so.0", "ProfilerStart"));
    stop_ = reinterpret_cast<void (*)()>(
        lmr::platform::LoadSymbol("libprofiler.so.0", "ProfilerStop"));
    if (!start || !stop_) {
      std::fprintf(stderr, "profile: cannot load libprofiler.so.0\n");
      return;
    }
    auto dir = lmr::platform::MakeTempDir("lmr-profile-");
    if (!dir) {
      std::fprintf(stderr, "profile: %s\n", dir.error().Text().c_str());
      return;
    }
    std::string path = *dir + "/cpu.pprof";
    if (start(path.c_str()) == 0) {
      std::fprintf(stderr, "profile: could not start cpu profiling at %s\n", path.c_str());
      return;
    }
    running_ = true;
    std::fprintf(stderr, "profile: cpu profiling enabled, %s\n", path.c_str());
  }
  ~Profiler() {
    if (running_) stop_();
  }
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

 private:
  bool running_ = false;
  void (*stop_)() = nullptr;
};

lmr::Result<int> run(int argc, char** argv) {
  auto [log_file, logger] = configureLogger();
  CommandMeta meta(std::move(logger));
  lmr::cli::CLI cli = configureCLI(meta, argc, argv);
  std::optional<Profiler> profiler;
  if (isEnvFlagEnabled("LMR_ENABLE_PROFILER")) profiler.emplace();
  return lmr::cli::Run(cli);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: `run` hands on to its program only what lmr was given.
  lmr::platform::NoteInheritedFiles();
  if (lmr::Status st = lmr::platform::ProtectProcessMemory(); !st) {
    std::fprintf(stderr, "%s\n", st.error().Text().c_str());
    return 1;
  }
  // As large as any JSON answer may be: however big the account, its listings are read into
  // memory already faulted in.
  lmr::platform::KeepFreedMemoryForReuse(lmr::transport::kMaxJsonAnswerBytes);
  // The TLS library would write every connection's session secrets to the file this names,
  // and whoever reads that file reads the traffic: a password manager never exports them.
  lmr::platform::Unsetenv("SSLKEYLOGFILE");
  lmr::flag::SetProcessArgs(argc, argv);
  // What follows `run`'s "--" is the started program's; none of it is lmr's flags.
  lmr::flag::EndFlagsAtDoubleDashFor(lmr::command::kRun.Name);
  // Arguments are readable by every user of the machine; the secrets among them are taken
  // out as soon as they are read (see also RunCommand).
  lmr::platform::KeepArgumentMemory(argc, argv);
  const lmr::flag::Flag* const secret_flags[] = {&lmr::command::kSessionFlag};
  lmr::flag::HideSecretFlags(secret_flags);
  lmr::Result<int> status = run(argc, argv);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    return 1;
  }
  return *status;
}
