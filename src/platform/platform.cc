#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <sstream>
#include <new>
#include <thread>
#include <utility>

namespace lmr::platform {
namespace {
std::string ErrnoText(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + std::strerror(err);
}
}  // namespace

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string TempDir() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

std::optional<std::string> RuntimeDir() {
  // A relative value is no place at all, as for every XDG variable.
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run || run[0] != '/') return std::nullopt;
  struct stat st {};
  if (stat(run, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::nullopt;
  }
  return std::string(run);
}

std::string CacheDir() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
  std::string home = HomeDir();
  return home.empty() ? "" : home + "/.cache";
}

std::optional<std::string> Getenv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void Unsetenv(const char* name) { unsetenv(name); }

namespace {
int argument_count = 0;
char** argument_memory = nullptr;
}  // namespace

void KeepArgumentMemory(int argc, char** argv) {
  argument_count = argc;
  argument_memory = argv;
}

void HideArgument(std::size_t index, std::string_view expected, std::size_t from) {
  if (argument_memory == nullptr || index >= static_cast<std::size_t>(argument_count)) return;
  char* arg = argument_memory[index];
  if (arg == nullptr || std::string_view(arg) != expected || from >= expected.size()) return;
  // Zeros up to the argument's own end: the kernel shows the memory between the first
  // argument and the end of the last, so the shape of the list stays and the text goes.
  std::memset(arg + from, 0, expected.size() - from);
}

uid_t UserId() { return getuid(); }

bool StdinIsPipe() {
  struct stat st {};
  return fstat(STDIN_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
}

std::optional<std::string> HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> KernelRelease() {
  utsname u{};
  if (uname(&u) != 0) return std::nullopt;
  return std::string(u.release);
}

std::string OsName() { return "Linux"; }
std::string OsIdentifier() { return "linux"; }

std::string Arch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

namespace {
Result<std::string> ReadAll(int fd, const std::string& path) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return Fail(ErrnoText("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return data;
}
}  // namespace

namespace {

// Six random letters and digits for a temporary file's name.
Result<std::string> RandomSuffix() {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    return Fail(ErrnoText("getrandom", "", errno));
  }
  std::string out;
  for (unsigned char b : bytes) out += kChars[b % kChars.size()];
  return out;
}

// Reads the regular file `name` relative to `dir` (AT_FDCWD: the current directory); `shown`
// names it in messages. Non-blocking, so that opening a FIFO does not wait for a writer.
Result<std::string> ReadRegularAt(int dir, const std::string& name, const std::string& shown) {
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoText("open", shown, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail("read " + shown + ": not a regular file");
  }
  return ReadAll(fd, shown);
}

// What marks a named temporary file of an atomic write: "<name>.tmp-" and six random letters
// or digits. Earlier versions left such files behind when they were killed mid-write.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;
// A temporary file this old is no longer a write under way: one takes milliseconds.
constexpr std::chrono::minutes kLeftoverAge{1};

bool IsTemporaryName(std::string_view name) {
  std::size_t at = name.rfind(kTempMark);
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view suffix = name.substr(at + kTempMark.size());
  return suffix.size() == kTempSuffixLength &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// A step of a write that failed: the operation's name for the message, and its errno.
struct Failed {
  const char* op = nullptr;
  int err = 0;
};

// Gives the file `mode` (the creation mask may have trimmed it), writes all of `data` and
// flushes it to the disk, so that no rename ever publishes a file whose bytes are not there.
Failed FillAndSync(int fd, std::string_view data, mode_t mode) {
  if (fchmod(fd, mode) != 0) return {"chmod", errno};
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {"write", errno};
    }
    off += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return {"sync", errno};
  return {};
}

// Renames the temporary file `tmp` over `name`; on failure the temporary file goes.
Status RenameOver(int dir, const std::string& tmp, const std::string& name,
                  const std::string& shown) {
  if (renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    int err = errno;
    unlinkat(dir, tmp.c_str(), 0);
    return Fail(ErrnoText("rename", shown, err));
  }
  return {};
}

// Writes `name` in `dir` atomically through a named temporary file beside it, made here since
// mkstemp takes paths only.
Status WriteNamedAt(int dir, const std::string& name, const std::string& shown,
                    std::string_view data, mode_t mode) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    auto suffix = RandomSuffix();
    if (!suffix) return Fail(suffix.error());
    tmp = name + std::string(kTempMark) + *suffix;
    fd = openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return Fail(ErrnoText("open", shown, errno));
  }
  if (fd < 0) return Fail(ErrnoText("open", shown, EEXIST));
  if (Failed f = FillAndSync(fd, data, mode); f.op) {
    close(fd);
    unlinkat(dir, tmp.c_str(), 0);
    return Fail(ErrnoText(f.op, shown, f.err));
  }
  if (close(fd) != 0) {
    int err = errno;
    unlinkat(dir, tmp.c_str(), 0);
    return Fail(ErrnoText("close", shown, err));
  }
  return RenameOver(dir, tmp, name, shown);
}

// Gives the unnamed file `fd` a fresh temporary name `tmp` in `dir`; 0, or the errno of the
// failure. Through /proc/self/fd, which links a file the process opened without privilege;
// AT_EMPTY_PATH, tried second, needs CAP_DAC_READ_SEARCH on older kernels.
int LinkUnnamed(int fd, int dir, const std::string& name, std::string& tmp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = RandomSuffix();
    if (!suffix) return EIO;
    tmp = name + std::string(kTempMark) + *suffix;
    if (linkat(AT_FDCWD, self.c_str(), dir, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    int err = errno;
    if (err == EEXIST) continue;
    if (linkat(fd, "", dir, tmp.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) continue;
    return err;
  }
  return EEXIST;
}

// Writes `name` in `dir` atomically. The temporary file is unnamed while it is written, where
// the filesystem allows, so a process killed mid-write leaves nothing; it is named only for
// the instant between its link and the rename.
Status WriteAtomicAt(int dir, const std::string& name, const std::string& shown,
                     std::string_view data, mode_t mode, TempFile temp) {
  if (temp == TempFile::kUnnamedWhereSupported) {
    int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (Failed f = FillAndSync(fd, data, mode); f.op) {
        close(fd);
        return Fail(ErrnoText(f.op, shown, f.err));
      }
      std::string tmp;
      int err = LinkUnnamed(fd, dir, name, tmp);
      if (close(fd) != 0 && err == 0) {
        err = errno;
        unlinkat(dir, tmp.c_str(), 0);
        return Fail(ErrnoText("close", shown, err));
      }
      if (err == 0) return RenameOver(dir, tmp, name, shown);
      // It cannot be given a name here (no /proc, say): the named kind writes it again and
      // reports what fails for good.
    } else if (errno != EOPNOTSUPP && errno != EISDIR) {
      // EISDIR: a kernel without O_TMPFILE took it for opening the directory.
      return Fail(ErrnoText("open", shown, errno));
    }
  }
  return WriteNamedAt(dir, name, shown, data, mode);
}

// A name directly inside a directory: no separator, not "." or "..".
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoText("open", path, errno));
  return ReadAll(fd, path);
}

Result<RegularFile> RegularFile::Open(const std::string& path) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoText("open", path, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail("read " + path + ": not a regular file");
  }
  return RegularFile(fd, path, static_cast<std::uint64_t>(st.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

Result<std::string> RegularFile::ReadAll() {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string data;
  try {
    data.resize(static_cast<std::size_t>(size_));
  } catch (const std::bad_alloc&) {
    return Fail("read " + path_ + ": not enough memory for " + std::to_string(size_) + " bytes");
  }
  std::size_t done = 0;
  for (;;) {
    // One byte past the size is asked for at the end, to see that the file has not grown.
    char extra = 0;
    char* into = done < data.size() ? data.data() + done : &extra;
    std::size_t want = done < data.size() ? std::min(kPiece, data.size() - done) : 1;
    ssize_t n = read(fd_, into, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoText("read", path_, errno));
    }
    if (n == 0) break;
    if (done == data.size()) return Fail("read " + path_ + ": the file grew while it was read");
    done += static_cast<std::size_t>(n);
  }
  if (done != data.size()) return Fail("read " + path_ + ": the file shrank while it was read");
  return data;
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::size_t slash = path.find_last_of('/');
  std::string dir_path = ".";
  std::string name = path;
  if (slash != std::string::npos) {
    dir_path = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  int dir = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail(ErrnoText("open", path, errno));
  Status st = WriteAtomicAt(dir, name, path, data, mode, TempFile::kUnnamedWhereSupported);
  close(dir);
  return st;
}

Status MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return Fail("mkdir: empty path");
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return Fail(ErrnoText("mkdir", partial, errno));
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail("mkdir " + path + ": not a directory");
  }
  return {};
}

Result<Dir> Dir::OpenPrivate(const std::string& path) {
  Status made = MakeDirs(path, 0700);
  auto refuse = [&](const std::string& why) {
    return Fail("refusing to use directory " + path + ": " + why);
  };
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // Only to say why it was refused: nothing is used by this path.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return refuse("it is a symbolic link");
      if (!S_ISDIR(st.st_mode)) return refuse("it is not a directory");
    }
    if (!made) return Fail(made.error());
    return Fail(ErrnoText("open", path, err));
  }
  Dir dir(fd, path);
  // Checked on the handle: what is checked is what is used.
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(ErrnoText("stat", path, errno));
  if (st.st_uid != getuid()) return refuse("it is owned by another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse("it is writable by group or others");
  return dir;
}

Dir::Dir(Dir&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) close(fd_);
}

Result<std::string> Dir::ReadFile(std::string_view name) const {
  const std::string shown = path_ + "/" + std::string(name);
  if (!IsPlainName(name)) return Fail("read " + shown + ": not a file name");
  return ReadRegularAt(fd_, std::string(name), shown);
}

Status Dir::WriteFileAtomic(std::string_view name, std::string_view data, mode_t mode,
                            TempFile temp) const {
  const std::string shown = path_ + "/" + std::string(name);
  if (!IsPlainName(name)) return Fail("write " + shown + ": not a file name");
  return WriteAtomicAt(fd_, std::string(name), shown, data, mode, temp);
}

void Dir::RemoveLeftoverTemporaryFiles(std::chrono::system_clock::time_point now) const {
  auto names = FileNames();
  if (!names) return;
  for (const std::string& name : *names) {
    if (!IsTemporaryName(name)) continue;
    struct stat st {};
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec) +
                         std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    if (now - changed > kLeftoverAge) unlinkat(fd_, name.c_str(), 0);
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

Result<FileLock> Dir::Lock(std::string_view name, std::chrono::milliseconds wait) const {
  const std::string shown = path_ + "/" + std::string(name);
  if (!IsPlainName(name)) return Fail("lock " + shown + ": not a file name");
  // Read-only is enough for flock; non-blocking, so that a FIFO in its place does not wait
  // for a writer.
  int fd = openat(fd_, std::string(name).c_str(),
                  O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(ErrnoText("lock", shown, errno));
  FileLock lock(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail("lock " + shown + ": not a regular file");
  }
  // flock has no timeout of its own: it is tried again after pauses that grow to a few
  // milliseconds, short beside what a holder takes to write a small file.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Fail(ErrnoText("lock", shown, errno));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      const std::string waited = wait.count() % 1000 == 0
                                     ? std::to_string(wait.count() / 1000) + " seconds"
                                     : std::to_string(wait.count()) + " ms";
      return Fail("lock " + shown + ": held by another process for more than " + waited);
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{8});
  }
}

Result<bool> Dir::Remove(std::string_view name) const {
  const std::string shown = path_ + "/" + std::string(name);
  if (!IsPlainName(name)) return Fail("remove " + shown + ": not a file name");
  if (unlinkat(fd_, std::string(name).c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  return Fail(ErrnoText("remove", shown, errno));
}

Result<std::vector<std::string>> Dir::FileNames() const {
  // A handle of its own: reading entries moves the position of the handle it reads.
  int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoText("open", path_, errno));
  DIR* d = fdopendir(fd);
  if (!d) {
    int err = errno;
    close(fd);
    return Fail(ErrnoText("open", path_, err));
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    if (!IsPlainName(e->d_name)) continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

Result<std::size_t> ReadStdin(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Fail(ErrnoText("read", "/dev/stdin", errno));
  }
}

namespace {

// The terminal settings to put back when a signal ends the process during a no-echo read. A
// signal handler can reach nothing else, so this one piece of state lives here.
termios g_saved_terminal{};

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Puts the terminal back, then ends the process as the signal would have.
void RestoreTerminalAndRaise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  signal(sig, SIG_DFL);
  raise(sig);
}

// While it lives, SIGINT, SIGTERM and SIGHUP restore `saved` on the terminal before they end
// the process; afterwards the handlers in place before are back.
class TerminalGuard {
 public:
  explicit TerminalGuard(const termios& saved) {
    g_saved_terminal = saved;
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&sa.sa_mask);
    for (int sig : kPromptSignals) sigaddset(&sa.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &sa, &previous_[i]);
    }
  }
  ~TerminalGuard() {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &previous_[i], nullptr);
    }
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  struct sigaction previous_[std::size(kPromptSignals)] {};
};

}  // namespace

Result<SecretBytes> ReadLineNoEcho() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return Fail(std::strerror(errno));
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  TerminalGuard guard(saved);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return Fail(std::strerror(errno));
  // Wiped memory from the first byte: growing it wipes the buffer it leaves.
  SecretBytes line;
  line.reserve(256);
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::strerror(errno));
    if (n == 0 || c == '\n') break;
    if (c != '\r') line.push_back(static_cast<std::uint8_t>(c));
  }
  return line;
}

Status ProtectProcessMemory() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) return Fail(ErrnoText("setrlimit", "RLIMIT_CORE", errno));
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return Fail(ErrnoText("prctl", "PR_SET_DUMPABLE", errno));
  }
  return {};
}

void KeepFreedMemoryForReuse(std::size_t largest) {
  // Blocks up to `largest` come from the heap, which is trimmed only past twice that, the ratio
  // glibc keeps when it moves the two itself; setting them stops it from doing so.
  const int threshold = static_cast<int>(std::min<std::size_t>(largest, INT_MAX / 2));
  mallopt(M_MMAP_THRESHOLD, threshold);
  mallopt(M_TRIM_THRESHOLD, 2 * threshold);
}

std::FILE* OpenTerminal() { return std::fopen("/dev/tty", "r+e"); }

Result<std::FILE*> OpenAppend(const std::string& path, mode_t mode) {
  // Not through a symbolic link, and not a FIFO or device that would block or swallow lines.
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                mode);
  if (fd < 0) return Fail(ErrnoText("open", path, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail("open " + path + ": not a regular file");
  }
  fcntl(fd, F_SETFL, O_APPEND);
  std::FILE* f = fdopen(fd, "a+");
  if (!f) {
    int err = errno;
    close(fd);
    return Fail(ErrnoText("open", path, err));
  }
  return f;
}

Result<std::string> MakeTempDir(const std::string& prefix) {
  std::string tmpl = TempDir() + "/" + prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) return Fail(ErrnoText("mkdir", tmpl, errno));
  return tmpl;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

void* LoadSymbol(const char* library, const char* symbol) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  return handle ? dlsym(handle, symbol) : nullptr;
}

namespace {

std::vector<int>& InheritedFiles() {
  static std::vector<int> files;
  return files;
}

// The descriptors open now, without the one that lists them.
std::vector<int> OpenFiles() {
  std::vector<int> out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) out.push_back(fd);
  }
  closedir(dir);
  return out;
}

}  // namespace

void NoteInheritedFiles() { InheritedFiles() = OpenFiles(); }

std::vector<std::string_view> EnvironmentEntries() {
  std::vector<std::string_view> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

int Exec(std::span<const std::string> args, std::span<const char* const> env) {
  if (args.empty()) return ENOENT;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const char* entry : env) envp.push_back(const_cast<char*>(entry));
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const std::vector<int>& inherited = InheritedFiles();
  for (int fd : OpenFiles()) {
    if (fd > 2 && std::find(inherited.begin(), inherited.end(), fd) == inherited.end()) {
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
  }
  // execvpe looks the program up on this process's PATH, not on the one in `env`.
  execvpe(argv[0], argv.data(), envp.data());
  return errno;
}

}  // namespace lmr::platform
