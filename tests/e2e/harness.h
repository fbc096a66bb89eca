// Runs programs for end-to-end tests: given arguments, a whole environment and standard input,
// it captures standard output, standard error and the exit status. No shell is involved.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lmr::e2e {

using Env = std::map<std::string, std::string>;

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  long max_rss_kib = 0;  // the process's peak resident memory
  std::string out;
  std::string err;
};

struct Invocation {
  std::string binary;
  std::vector<std::string> args;  // without the program path
  Env env;                        // the child's whole environment
  // Standard input: piped data when set; otherwise the file `stdin_file` when set, else
  // /dev/null.
  std::optional<std::string> stdin_data;
  std::string stdin_file;
  std::string cwd;  // working directory; empty keeps the current one
};

// The argument vector that starts `binary` with `args`. A cross build's tests start the
// programs it built (lmr, lmr-devserver) through its emulator (qemu-aarch64 for arm64), since
// the build machine's kernel need not know how to run them; anything else, and everything in a
// native build, starts as it is. argv[0] is the program to execute.
std::vector<std::string> CommandLine(const std::string& binary,
                                     const std::vector<std::string>& args);
// Whether the programs of this build run under an emulator.
bool Emulated();
// Whether `binary --version` runs when started as it is, without the emulator.
bool KernelStarts(const std::string& binary);

// Runs to completion, feeding stdin while reading both outputs, so large data never blocks.
// A run still going after kRunLimit is killed (status 128 + SIGKILL) with a note in `err`.
RunResult RunProgram(const Invocation& inv);

// Far beyond lmr's own stall limit, so only a hang reaches it: the test then fails naming the
// run instead of holding up the whole suite.
inline constexpr std::chrono::seconds kRunLimit{120};

// Milliseconds left until `deadline`, for poll(): 0 once it has passed.
int MsLeft(std::chrono::steady_clock::time_point deadline);

// Kills a run that outlived kRunLimit; returns the note for its standard error, which also goes
// to this process's.
std::string KillStuckRun(pid_t pid, const std::string& binary,
                         const std::vector<std::string>& args);

// A fresh scratch directory with home/, config/ and tmp/ inside, removed with everything in it
// when the sandbox goes away.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Root() const { return root_; }
  std::string Home() const { return root_ + "/home"; }
  std::string ConfigHome() const { return root_ + "/config"; }
  std::string TmpDir() const { return root_ + "/tmp"; }
  // PATH, LANG and TZ of this process, and HOME, XDG_CONFIG_HOME and TMPDIR in the sandbox.
  Env BaseEnv() const;
  // What a shell script runs as lmr ("$LMR"): lmr itself, or under an emulator a script in the
  // sandbox that runs it through the emulator.
  std::string LmrForShell() const;

 private:
  std::string root_;
};

// A program left running in the background (a local server, for instance). Its standard
// output is a pipe read line by line; its standard error goes to `stderr_path` (or /dev/null);
// its standard input is `input` piped (a few lines at most: it is written before the program
// starts) when given, else /dev/null.
class Process {
 public:
  static std::optional<Process> Start(const std::string& binary,
                                      const std::vector<std::string>& args, const Env& env,
                                      const std::string& stderr_path = "",
                                      const std::optional<std::string>& input = std::nullopt);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) = delete;
  ~Process();

  // The next line of standard output without its "\n"; nothing at end of output or when no
  // line comes within kRunLimit.
  std::optional<std::string> ReadLine();
  // Sends `signal` and waits (killing it after kRunLimit); returns the status as RunResult
  // does.
  int Stop(int signal = 15);
  pid_t pid() const { return pid_; }

 private:
  Process(pid_t pid, int out_fd, std::string binary)
      : pid_(pid), out_fd_(out_fd), binary_(std::move(binary)) {}
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string binary_;
  std::string buffered_;
};

// The strings as an argv- or envp-style array, ending in a null pointer; valid while `strings`
// lives unchanged.
std::vector<char*> CStrings(std::vector<std::string>& strings);

// Reads a whole file; "" when it cannot be read.
std::string ReadFileOrEmpty(const std::string& path);

}  // namespace lmr::e2e
