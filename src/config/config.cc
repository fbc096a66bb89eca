#include "config/config.h"

#include "json/codec.h"
#include "platform/platform.h"
#include "text/unicode.h"

namespace lmr::config {
namespace {

// Joins with exactly one slash: "/a//" and "x" give "/a/x", and "/" keeps its own slash. An empty
// directory gives the bare name, a relative path.
std::string Join(std::string dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.back() != '/') dir += '/';
  return dir.append(name);
}

}  // namespace

int Config::IndexOfAccountWithShorthand(std::string_view shorthand) const {
  for (std::size_t i = 0; i < Accounts.size(); ++i) {
    if (Accounts[i].Shorthand == shorthand) return static_cast<int>(i);
  }
  return -1;
}

namespace {

constexpr std::string_view kConfigName = "config";

std::string ConfigDirPath() {
  std::string base = platform::Getenv("XDG_CONFIG_HOME").value_or(platform::HomeDir());
  return Join(std::move(base), ".lmr");
}

Result<Config> ReadConfig(const platform::Dir& dir) {
  auto data = dir.ReadFile(kConfigName);
  if (!data) return Fail(data.error());
  return json::Unmarshal<Config>(*data);
}

}  // namespace

std::string ConfigDir() {
  std::string dir = ConfigDirPath();
  (void)platform::MakeDirs(dir, 0700);
  return dir;
}

std::string ConfigFile() { return Join(ConfigDir(), kConfigName); }

Result<platform::Dir> OpenConfigDir() {
  auto dir = platform::Dir::OpenPrivate(ConfigDirPath());
  if (dir) dir->RemoveLeftoverTemporaryFiles();
  return dir;
}

Result<platform::FileLock> LockConfigDir(const platform::Dir& dir) {
  return dir.Lock(kLockName, kLockWait);
}

Result<Config> GetConfig() {
  auto dir = OpenConfigDir();
  if (!dir) return Fail(dir.error());
  return ReadConfig(*dir);
}

Result<std::string> GetLatestAccount() {
  auto cfg = GetConfig();
  if (!cfg) return Fail(cfg.error());
  return cfg->LatestSignin;
}

std::optional<LmrAccount> GetAccountFromConfig(std::string_view query,
                                               const HostnameReader& hostname_of) {
  auto cfg = GetConfig();
  if (!cfg) return std::nullopt;
  std::string q(query);
  if (q.empty()) {
    if (cfg->LatestSignin.empty()) return std::nullopt;
    q = cfg->LatestSignin;
  }
  // Each pass covers all accounts before the next begins, so an address match in the last entry
  // beats a shorthand match in the first.
  for (const auto& a : cfg->Accounts) {
    if (text::EqualFold(a.URL, q)) return a;
  }
  for (const auto& a : cfg->Accounts) {
    auto host = hostname_of(a.URL);
    if (host && text::EqualFold(*host, q)) return a;
  }
  for (const auto& a : cfg->Accounts) {
    if (text::EqualFold(a.Shorthand, q)) return a;
  }
  return std::nullopt;
}

std::vector<LmrAccount> GetSavedAccounts() {
  auto cfg = GetConfig();
  if (!cfg) return {};
  return std::move(cfg->Accounts);
}

Status UpdateAccountInConfig(const LmrAccount& account) {
  auto dir = OpenConfigDir();
  if (!dir) return Fail(dir.error());
  // Another sign-in may be updating the file too: without the lock, the later rename would
  // drop the account the earlier one added.
  auto lock = LockConfigDir(*dir);
  if (!lock) {
    return Fail("cannot update the configuration file " + dir->Path() + "/" +
                std::string(kConfigName) + ": " + lock.error().Message());
  }
  Config cfg = ReadConfig(*dir).value_or(Config{});
  int i = cfg.IndexOfAccountWithShorthand(account.Shorthand);
  if (i < 0) {
    cfg.Accounts.push_back(account);
  } else {
    LmrAccount& stored = cfg.Accounts[static_cast<std::size_t>(i)];
    if (!stored.UserUUID.empty() && stored.UserUUID != account.UserUUID) {
      return Fail("An account is already configured with " + stored.Email +
                  " using the same shorthand. Please try again with an explicit "
                  "`--shorthand=[name]` flag to override this.");
    }
    if (stored.UserUUID.empty()) stored.UserUUID = account.UserUUID;
    stored.URL = account.URL;
    stored.Email = account.Email;
    stored.SecretKey = account.SecretKey;
  }
  cfg.LatestSignin = account.Shorthand;
  // Entries hold Secret Keys: owner-only, and replaced whole so a reader never sees half a file.
  return dir->WriteFileAtomic(kConfigName, json::MarshalIndent(cfg, "\t"), 0600);
}

}  // namespace lmr::config

LMR_JSON_CODEC_DEFINE(lmr::config::LmrAccount);
LMR_JSON_CODEC_DEFINE(lmr::config::Config);
