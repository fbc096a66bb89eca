// Everything that depends on the operating system. A port to another system replaces this
// module only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::platform {

// The user's home directory, from HOME or the password database; empty when unknown.
std::string HomeDir();
// The temporary directory: TMPDIR when set, else "/tmp".
std::string TempDir();
// The value of an environment variable, or nothing when unset.
std::optional<std::string> Getenv(const char* name);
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
// Reads a whole regular file (symbolic links followed). Anything else, a FIFO or a device
// that would block or never end, is refused without waiting on it.
Result<std::string> ReadRegularFile(const std::string& path);
// Writes a file atomically: a temporary file in the same directory is written, flushed and
// renamed over `path`, created with `mode`. Concurrent writers never leave a torn file.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Creates a directory (and its missing parents) with `mode`; an existing one is left alone.
Status MakeDirs(const std::string& path, mode_t mode);
// Creates a directory only its owner may use (mode 0700, missing parents too) and checks an
// existing one: a symbolic link, a directory of another user or one that group or others may
// write is refused.
Status EnsurePrivateDir(const std::string& path);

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
// Keeps freed heap memory (up to a couple of MiB) for reuse rather than handing it back to the
// system at once: a command reads answers of a few hundred KiB one after another, and each one
// handed back is paid for again in page faults by the next.
void KeepFreedMemoryForReuse();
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

}  // namespace lmr::platform
