// The remembered accounts: the configuration file in the program's configuration directory.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "platform/platform.h"
#include "util/error.h"

namespace lmr::config {

// One account signed in to on this machine.
struct LmrAccount {
  std::string Shorthand;
  std::string URL;  // scheme "://" host, as the server address's base text
  std::string Email;
  std::string SecretKey;
  std::string UserUUID;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("shorthand", &LmrAccount::Shorthand), json::Field("url", &LmrAccount::URL),
        json::Field("email", &LmrAccount::Email), json::Field("accountKey", &LmrAccount::SecretKey),
        json::Field("userUUID", &LmrAccount::UserUUID));
  }
};

struct Config {
  std::string LatestSignin;
  std::vector<LmrAccount> Accounts;

  // Index of the first account whose shorthand is byte-for-byte `shorthand`, or -1.
  int IndexOfAccountWithShorthand(std::string_view shorthand) const;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("latest_signin", &Config::LatestSignin),
                        json::Field("accounts", &Config::Accounts));
  }
};

// XDG_CONFIG_HOME when set (even empty), else the home directory, joined with ".lmr". The
// directory is created (owner only) if missing; a failure shows up on the next read or write.
std::string ConfigDir();
std::string ConfigFile();
// The configuration directory opened, created owner-only when missing. As with the session
// directory, one that is a symbolic link, belongs to another user or can be written by group
// or others is refused; the configuration and device files are read and written through it.
// Temporary files that interrupted writes left in it are removed once a minute old.
Result<platform::Dir> OpenConfigDir();

// The lock file beside the configuration file, and how long a writer waits for another.
inline constexpr std::string_view kLockName = "config.lock";
inline constexpr std::chrono::seconds kLockWait{5};
// Serialises the writers of the configuration directory between processes: the configuration
// file's update holds it from its read to its rename, and so does the device file's first
// creation, so that no update is lost and two first runs agree on one device. Readers take no
// lock: every write replaces a file whole. Not to be taken twice by one process.
Result<platform::FileLock> LockConfigDir(const platform::Dir& dir);

// The parsed configuration file, or the read or JSON error.
Result<Config> GetConfig();
// The shorthand of the latest sign-in (possibly empty).
Result<std::string> GetLatestAccount();
// Reads the host name of a stored sign-in address; none when the address does not parse. The
// address rules belong to the server layer, which hands them in.
using HostnameReader = std::function<std::optional<std::string>(std::string_view address)>;
// A copy of the account that `query` names: by sign-in address, then by host name, then by
// shorthand, each without regard to case. An empty query names the latest sign-in.
std::optional<LmrAccount> GetAccountFromConfig(std::string_view query,
                                               const HostnameReader& hostname_of);
// Every remembered account; empty when the file is missing, unreadable or holds none.
std::vector<LmrAccount> GetSavedAccounts();
// Adds or refreshes the account (matched by exact shorthand), makes it the latest sign-in and
// writes the file, under the lock. A shorthand already used by another user is refused.
Status UpdateAccountInConfig(const LmrAccount& account);

}  // namespace lmr::config

LMR_JSON_CODEC(lmr::config::LmrAccount);
LMR_JSON_CODEC(lmr::config::Config);
