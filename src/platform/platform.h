// Everything that depends on the operating system. A port to another system replaces this
// module only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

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
// Writes a file atomically: a temporary file in the same directory is written, flushed and
// renamed over `path`, created with `mode`. Concurrent writers never leave a torn file.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);
// Creates a directory (and its missing parents) with `mode`; an existing one is left alone.
Status MakeDirs(const std::string& path, mode_t mode);

}  // namespace lmr::platform
