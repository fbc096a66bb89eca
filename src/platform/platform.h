// Everything that depends on the operating system. A port to another system replaces this
// module only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::platform {

// The user's home directory, from HOME or the password database; empty when unknown.
std::string HomeDir();
// The temporary directory: TMPDIR when set, else "/tmp".
std::string TempDir();
// The user's runtime directory, XDG_RUNTIME_DIR, when it is an absolute path to a directory the
// user owns and no one else may enter; nothing otherwise.
std::optional<std::string> RuntimeDir();
// The user's cache directory: XDG_CACHE_HOME when it is an absolute path, else ".cache" in the
// home directory; empty when neither is known.
std::string CacheDir();
// The value of an environment variable, or nothing when unset.
std::optional<std::string> Getenv(const char* name);
// Removes the variable from this process's environment (and so from what it starts).
void Unsetenv(const char* name);
// The numeric id of the user running the process.
uid_t UserId();
// True when standard input is a named pipe (FIFO).
bool StdinIsPipe();
// The host name, or nothing when it cannot be read.
std::optional<std::string> HostName();
// The kernel release as uname reports it, or nothing.
std::optional<std::string> KernelRelease();
// "Linux".
std::string OsName();
// The user-agent OS identifier: "linux".
std::string OsIdentifier();
// The architecture in Go-style naming: "amd64", "arm64", ...
std::string Arch();

// Reads a whole file.
Result<std::string> ReadFile(const std::string& path);
// A regular file opened for reading, its size taken from what was opened (symbolic links
// followed). Anything else, a FIFO or a device that would block or never end, is refused
// without waiting on it, so a caller can check the size before reading a byte.
class RegularFile {
 public:
  static Result<RegularFile> Open(const std::string& path);
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) = delete;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // Reads the whole file in pieces into one buffer of Size() bytes; a file whose length
  // changed since it was opened, or a buffer that cannot be had, is an error.
  Result<std::string> ReadAll();

 private:
  RegularFile(int fd, std::string path, std::uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
};

// Writes a file atomically: a temporary file in the same directory is written, flushed and
// renamed over `path`, created with `mode`. Concurrent writers never leave a torn file.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Creates a directory (and its missing parents) with `mode`; an existing one is left alone.
Status MakeDirs(const std::string& path, mode_t mode);

// How an atomic write makes its temporary file. Unnamed (O_TMPFILE) where the filesystem has
// them: a write cut short leaves nothing in the directory, and the file gets a name only just
// before the rename. Named "<name>.tmp-" and six letters or digits otherwise, which a crash
// can leave behind for RemoveLeftoverTemporaryFiles. Tests ask for kNamed to reach the fallback.
enum class TempFile { kUnnamedWhereSupported, kNamed };

// An advisory lock (flock) on a lock file, held while the object lives. The kernel releases it
// when the process ends, however it ends, so a crash never leaves it held.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) = delete;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  friend class Dir;
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A directory opened once and used through its handle: files in it are created, read,
// renamed and removed relative to the handle, so a directory renamed, or replaced by a
// symbolic link, after it was opened and checked is never followed elsewhere.
class Dir {
 public:
  // Opens the directory at `path` that only its owner may use, creating it (mode 0700, with
  // its missing parents) when absent. A symbolic link, something other than a directory, a
  // directory of another user or one that group or others may write is refused; the checks
  // are made on the opened handle.
  static Result<Dir> OpenPrivate(const std::string& path);

  Dir() = default;  // opens nothing: every use fails
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  ~Dir();
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // The path it was opened at, for messages.
  const std::string& Path() const { return path_; }
  // Reads the whole regular file `name` (a symbolic link the owner put there is followed); a
  // FIFO or device is refused without waiting on it.
  Result<std::string> ReadFile(std::string_view name) const;
  // Writes `name` atomically: a temporary file in the directory is written, flushed and
  // renamed over it, created with `mode`.
  Status WriteFileAtomic(std::string_view name, std::string_view data, mode_t mode = 0600,
                         TempFile temp = TempFile::kUnnamedWhereSupported) const;
  // Removes what interrupted atomic writes left here: regular files named as the named
  // temporary files of WriteFileAtomic, last changed more than a minute before `now`. Nothing
  // else is touched, and a younger one may be a write still under way in another process.
  // Whatever cannot be listed or removed is left alone.
  void RemoveLeftoverTemporaryFiles(
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
  // Takes an exclusive advisory lock on the file `name` here (created empty, owner-only, when
  // missing; never removed, since removing a lock file lets two holders in). Another holder is
  // waited for at most `wait`; then the error names the lock file.
  Result<FileLock> Lock(std::string_view name, std::chrono::milliseconds wait) const;
  // Removes the file `name`: true when it was removed, false when there was none.
  Result<bool> Remove(std::string_view name) const;
  // The names of the entries that are not directories; "." and ".." left out.
  Result<std::vector<std::string>> FileNames() const;

 private:
  Dir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Remembers where the process's arguments live (main's argv), so that HideArgument can
// overwrite them; until then HideArgument does nothing.
void KeepArgumentMemory(int argc, char** argv);
// Overwrites argument `index` (0: the program) from byte `from` to its end in the process's
// own argument memory, which other users of the machine read in /proc/<pid>/cmdline. Nothing
// happens unless the argument there is exactly `expected`.
void HideArgument(std::size_t index, std::string_view expected, std::size_t from = 0);

// Standard input, unbuffered: one read of at most `n` bytes into `buf`; 0 at end of input.
Result<std::size_t> ReadStdin(char* buf, std::size_t n);
// Reads one line from the terminal on standard input with echo switched off, the line end not
// included, into memory that is wiped when released. Fails when standard input is not a
// terminal. SIGINT, SIGTERM or SIGHUP during the read put the terminal back as it was, then
// end the process as the signal would.
Result<SecretBytes> ReadLineNoEcho();
// Keeps the process's memory, which holds keys, out of reach: no core file is written
// (RLIMIT_CORE 0) and other processes of the same user may not trace it or read its memory
// (not dumpable).
Status ProtectProcessMemory();
// Keeps freed heap memory, in blocks up to `largest` bytes, for reuse rather than handing it back
// to the system at once: a command reads answers one after another, and each block handed back
// is paid for again in page faults by the next. A vault's listing is some hundred KiB, or several
// MiB in a big account; a bound below that would make every byte of it a fresh page, and the
// cost per item would grow with the account.
void KeepFreedMemoryForReuse(std::size_t largest);
// The controlling terminal opened for reading and writing, or nullptr.
std::FILE* OpenTerminal();
// Opens a regular file for appending (reads allowed), created with `mode` when missing; a
// symbolic link in its place is refused.
Result<std::FILE*> OpenAppend(const std::string& path, mode_t mode);
// Creates a fresh private directory under the temporary directory; `prefix` starts its name.
Result<std::string> MakeTempDir(const std::string& prefix);
// Finds `symbol` in the installed shared library `library` (a file name such as "libfoo.so.1"),
// loading it on first use; nullptr when either is missing.
void* LoadSymbol(const char* library, const char* symbol);
// The absolute path of the running program, or "" when unknown.
std::string ExecutablePath();

// Remembers the file descriptors the process started with, which Exec hands on; called first
// thing in main.
void NoteInheritedFiles();
// This process's environment: its "NAME=value" entries, in order.
std::vector<std::string_view> EnvironmentEntries();
// Replaces the running program with `args[0]` (looked up on PATH, as a shell does, when it
// has no "/"), given `args` and exactly the environment `env`, whose entries are "NAME=value"
// texts each ending in a NUL byte. Buffered standard output is flushed first, and only the
// descriptors the process started with (all of 0, 1 and 2, and those NoteInheritedFiles saw) stay
// open in the program: lmr's own, its connections to the service, close. Returns only when the
// program could not be started, with the errno (ENOENT: no such program).
int Exec(std::span<const std::string> args, std::span<const char* const> env);

}  // namespace lmr::platform
