/*
 * Starts child programs with posix_spawn, carries their standard streams through pipes and reduces
 * the way they end to one status number. RunProgram and Process::Start both go through Spawn,
 * which puts the emulator in front where needed; KernelStarts spawns directly to bypass it. A
 * one-shot run is served by a poll loop until both outputs close, and is then reaped. A background
 * Process keeps its pid, pipe and unread text between calls, until Stop or the destructor reaps
 * it. Both kinds measure their waits against kRunLimit through MsLeft, and Sandbox supplies
 * directories and an environment for them.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lmr::e2e {

// The pointers lead into the strings themselves, and a short string may keep its characters inside
// the object, so even growing the vector can invalidate them. The closing null is how exec finds
// the end of the array.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

namespace {

// The tests write to children and peers that may have gone: a child that exits without reading
// its input, a front whose client reset the connection. That is an error to handle, never a
// signal that ends the test process while another thread is between two calls.
[[maybe_unused]] const bool kSigpipeIgnored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // The constant exists only so that its initializer runs during static initialization. An ignored
  // signal stays ignored across exec, so spawned programs also start with SIGPIPE ignored.
  return true;
}();

// The emulator's own words before a program's path; empty in a native build.
const std::vector<std::string>& EmulatorWords() {
#ifdef LMR_EMULATOR
  // The macro sits inside the braces, so several comma-separated literals become one word each.
  static const std::vector<std::string> words{LMR_EMULATOR};
#else
  static const std::vector<std::string> words;
#endif
  return words;
}

}  // namespace

bool Emulated() { return !EmulatorWords().empty(); }

// The match is on the exact text of the path: the same program under another spelling or through a
// symlink starts without the emulator. With emulator words {"emu", "-x"} and args {"a"}, the
// result is emu, -x, binary, a.
std::vector<std::string> CommandLine(const std::string& binary,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (binary == LMR_BINARY || binary == LMR_DEVSERVER_BINARY) argv = EmulatorWords();
  argv.push_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

namespace {

std::vector<std::string> EnvStrings(const Env& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// A child killed by SIGKILL (9) gives 137, the number a shell would report; anything that is
// neither an exit nor a death by signal gives -1.
int DecodeStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Blocks with no time limit and reaps the child, so the pid must not be used afterwards. An
// interrupted wait is repeated; any other failure gives -1.
int WaitFor(pid_t pid, rusage* usage = nullptr) {
  int wstatus = 0;
  while (wait4(pid, &wstatus, 0, usage) < 0) {
    if (errno != EINTR) return -1;
  }
  return DecodeStatus(wstatus);
}

// Spawns `binary` with fds 0, 1 and 2 taken from `fds`.
pid_t Spawn(const std::string& binary, const std::vector<std::string>& args, const Env& env,
            const int fds[3], const std::string& cwd) {
  // These two vectors own the characters that argv and envp point to, so they must stay alive and
  // unchanged until posix_spawn returns.
  std::vector<std::string> argv_s = CommandLine(binary, args);
  std::vector<std::string> env_s = EnvStrings(env);
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp = CStrings(env_s);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
  // The change of directory happens in the child before the exec, so a relative program path is
  // resolved against cwd.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns an error number
  // rather than setting errno, hence the test on rc.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void SetCloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

}  // namespace

// Rounding up matters: with 0.4 ms left the result is 1, not 0, so a caller does not take the
// deadline as passed too early. The longest wait used here, 120 s, is 120000 and fits an int
// easily.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Only sends the signal; the caller must still wait for the pid, and must not have reaped it
// already.
std::string KillStuckRun(pid_t pid, const std::string& binary,
                         const std::vector<std::string>& args) {
  kill(pid, SIGKILL);
  std::string note = binary;
  for (const std::string& a : args) note += " " + a;
  note = "(harness) no end after " + std::to_string(kRunLimit.count()) + " s, killed: " + note;
  std::fprintf(stderr, "%s\n", note.c_str());
  return "\n" + note + "\n";
}

RunResult RunProgram(const Invocation& inv) {
  int in[2] = {-1, -1}, out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  int child_in = -1;
  if (inv.stdin_data) {
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    child_in = in[0];
    // If the child inherited this write end, it would hold its own input open and never see the
    // end of it.
    SetCloexec(in[1]);
  } else {
    child_in = open(inv.stdin_file.empty() ? "/dev/null" : inv.stdin_file.c_str(), O_RDONLY);
    if (child_in < 0) throw std::runtime_error("cannot open " + inv.stdin_file);
  }
  SetCloexec(out[0]);
  SetCloexec(err[0]);
  const int fds[3] = {child_in, out[1], err[1]};
  pid_t pid = Spawn(inv.binary, inv.args, inv.env, fds, inv.cwd);
  // The child has its own copies by now. While this process kept out[1] or err[1] open, the reads
  // below would never reach end of file.
  close(child_in);
  close(out[1]);
  close(err[1]);
  if (pid < 0) throw std::runtime_error("cannot start " + inv.binary);

  RunResult result;
  std::size_t written = 0;
  int to_child = inv.stdin_data ? in[1] : -1;
  // With nothing to write, closing at once gives the child an immediate end of input.
  if (to_child >= 0 && inv.stdin_data->empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_out = out[0], from_err = err[0];
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool stuck = false;
  // Only the outputs keep the loop going: a child that closes both without reading all its input
  // ends it too.
  while (from_out >= 0 || from_err >= 0) {
    pollfd p[3];
    int n = 0;
    if (from_out >= 0) p[n++] = {from_out, POLLIN, 0};
    if (from_err >= 0) p[n++] = {from_err, POLLIN, 0};
    if (to_child >= 0) p[n++] = {to_child, POLLOUT, 0};
    int ready = poll(p, static_cast<nfds_t>(n), MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Zero from poll means the deadline passed. Another poll error also leaves the loop, but
      // does not mark the run as stuck.
      stuck = ready == 0;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN: a hang-up may arrive alone, and the read below then
      // returns 0 and closes the pipe.
      if (p[i].revents == 0) continue;
      if (p[i].fd == to_child) {
        const std::string& data = *inv.stdin_data;
        ssize_t w = write(to_child, data.data() + written, data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // A failed write usually means the child closed its input, which is no error of the run:
        // the rest of the data is dropped and the outputs are still collected.
        if (w < 0 || written == data.size()) {
          close(to_child);
          to_child = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(p[i].fd, buf, sizeof buf);
      std::string& sink = p[i].fd == from_out ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(p[i].fd);
        (p[i].fd == from_out ? from_out : from_err) = -1;
      }
    }
  }
  // Closed before the wait, so a child still reading its input sees the end of it and can finish.
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) close(fd);
  }
  // Must come before WaitFor, which has no deadline of its own.
  if (stuck) result.err += KillStuckRun(pid, inv.binary, inv.args);
  rusage usage{};
  result.status = WaitFor(pid, &usage);
  // Measured for the process that was spawned, so in an emulated run it includes the emulator's
  // own memory.
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

Sandbox::Sandbox() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so tmpl holds the real path afterwards. An empty TMPDIR
  // counts as unset.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lmr-e2e-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (const std::string& dir : {Home(), ConfigHome(), TmpDir()}) {
    std::filesystem::create_directory(dir);
  }
}

Sandbox::~Sandbox() {
  // The error_code overload reports failure without throwing, which a destructor must not do; a
  // failed removal is ignored.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

Env Sandbox::BaseEnv() const {
  Env env;
  for (const char* name : {"PATH", "LANG", "TZ"}) {
    // A variable unset here stays absent instead of becoming empty, which programs may treat
    // differently.
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  env["HOME"] = Home();
  env["XDG_CONFIG_HOME"] = ConfigHome();
  env["TMPDIR"] = TmpDir();
  return env;
}

// Under an emulator each call writes the script again at the same path, and it goes away with the
// sandbox.
std::string Sandbox::LmrForShell() const {
  if (!Emulated()) return LMR_BINARY;
  auto quoted = [](const std::string& word) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  // exec replaces the shell, so the emulator keeps the script's pid and signals sent to it arrive
  // there.
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& word : CommandLine(LMR_BINARY, {})) script += " " + quoted(word);
  script += " \"$@\"\n";
  std::filesystem::create_directories(root_ + "/bin");
  const std::string path = root_ + "/bin/lmr";
  // The temporary stream is flushed and closed at the end of this statement, so the script is
  // complete before anything runs it.
  std::ofstream(path) << script;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

bool KernelStarts(const std::string& binary) {
  std::vector<std::string> argv_s{binary, "--version"};
  std::vector<char*> argv = CStrings(argv_s);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Both tests are needed: a failed exec may show up as a spawn error or as a child with a
  // non-zero status.
  return rc == 0 && WaitFor(pid) == 0;
}

std::optional<Process> Process::Start(const std::string& binary,
                                      const std::vector<std::string>& args, const Env& env,
                                      const std::string& stderr_path,
                                      const std::optional<std::string>& input) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  SetCloexec(out[0]);
  int child_in = open("/dev/null", O_RDONLY);
  if (input) {
    // Small enough for the pipe's buffer: written whole now, then the end is closed.
    int in[2];
    // Close-on-exec keeps these ends out of programs started meanwhile by other threads. Spawn's
    // dup2 onto fd 0 makes a copy without the flag, so the child still gets its input.
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    close(child_in);
    child_in = in[0];
    std::string_view rest = *input;
    while (!rest.empty()) {
      ssize_t n = write(in[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    close(in[1]);
  }
  // Append mode lets several programs, or one started again, share a log without overwriting
  // earlier text.
  int err_fd = stderr_path.empty() ? open("/dev/null", O_WRONLY)
                                   : open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int fds[3] = {child_in, out[1], err_fd};
  pid_t pid = Spawn(binary, args, env, fds, "");
  close(child_in);
  close(err_fd);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  // The Process now owns the pid and the read end, and its destructor kills, reaps and closes.
  return Process(pid, out[0], binary);
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      out_fd_(other.out_fd_),
      binary_(std::move(other.binary_)),
      buffered_(std::move(other.buffered_)) {
  // Without these resets the moved-from object's destructor would kill the program and close the
  // pipe the new object uses.
  other.pid_ = -1;
  other.out_fd_ = -1;
}

Process::~Process() {
  if (pid_ > 0) Stop(SIGKILL);
  if (out_fd_ >= 0) close(out_fd_);
}

// Buffered text is searched before any read, since one read may bring several lines. If "a\nb"
// arrives and the output ends, the calls return "a", then "b", then nothing. The deadline covers
// the whole line, not each read; after a timeout the partial text and the pipe are kept for a
// later call.
std::optional<std::string> Process::ReadLine() {
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  for (;;) {
    if (std::size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (out_fd_ < 0) return std::nullopt;
    // A process that never finishes its line (a service that never starts) is not waited on
    // for ever.
    pollfd p{out_fd_, POLLIN, 0};
    int ready = poll(&p, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      std::fprintf(stderr, "(harness) no line from %s after %lld s\n", binary_.c_str(),
                   static_cast<long long>(kRunLimit.count()));
      return std::nullopt;
    }
    char buf[4096];
    ssize_t r = read(out_fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      close(out_fd_);
      out_fd_ = -1;
      if (buffered_.empty()) return std::nullopt;
      std::string rest = std::move(buffered_);
      // A moved-from string has unspecified contents; clearing it makes the next call report the
      // end.
      buffered_.clear();
      return rest;
    }
    buffered_.append(buf, static_cast<std::size_t>(r));
  }
}

// waitpid has no timeout, so the child is checked every 10 ms. Once it is reaped pid_ becomes -1,
// so a second Stop returns -1 and the destructor cannot signal a pid the system has reused.
int Process::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  // One that does not end on the signal is killed, so a stuck service fails its test rather
  // than hanging it.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int wstatus = 0;
  pid_t r;
  while ((r = waitpid(pid_, &wstatus, WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
    if (MsLeft(deadline) == 0) {
      // The returned note is dropped because it has already been printed to this process's
      // standard error.
      KillStuckRun(pid_, binary_, {});
      int status = WaitFor(pid_);
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return r < 0 ? -1 : DecodeStatus(wstatus);
}

// A missing file and an empty one give the same result, so callers cannot tell them apart.
std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace lmr::e2e
