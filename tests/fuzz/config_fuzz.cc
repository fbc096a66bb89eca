// The configuration file of remembered accounts, as found on disk (input: a query line, then
// the file). Whatever the file holds, the lookups end, and an account written into it can be
// read back as the latest sign-in.
#include <cstdlib>
#include <fstream>

#include "config/config.h"
#include "fuzz_util.h"
#include "json/value.h"  // reads a plain string, a type no record file compiles a reader for
#include "platform/platform.h"
#include "server/url/url.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The configuration directory lives in a private scratch folder, never the user's.
  auto dir = lmr::platform::MakeTempDir("lmr-config-fuzz-");
  if (!dir) std::abort();
  setenv("XDG_CONFIG_HOME", dir->c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  auto parts = fuzz::Split(fuzz::AsText(data, size), '\n', 2);
  // A query that begins with "+" also writes an account with the rest as its shorthand.
  const bool write = parts[0].starts_with('+');
  const std::string query = write ? parts[0].substr(1) : parts[0];
  const std::string file = parts.size() > 1 ? parts[1] : "";
  {
    std::ofstream out(config::ConfigFile(), std::ios::binary | std::ios::trunc);
    out << file;
  }

  auto cfg = config::GetConfig();
  (void)config::GetLatestAccount();
  (void)config::GetSavedAccounts();
  auto found = config::GetAccountFromConfig(query, url::HostnameOf);
  if (!cfg) {
    LMR_FUZZ_CHECK(!found.has_value(), query);
    return 0;
  }
  if (found) {
    bool listed = false;
    for (const auto& a : cfg->Accounts) {
      listed = listed || (a.Shorthand == found->Shorthand && a.URL == found->URL &&
                          a.Email == found->Email && a.UserUUID == found->UserUUID);
    }
    LMR_FUZZ_CHECK(listed, query);
  }
  // What the file held is written back unchanged in meaning.
  std::string text = json::Marshal(*cfg);
  auto again = json::Unmarshal<config::Config>(text);
  LMR_FUZZ_CHECK(again && json::Marshal(*again) == text, text);

  if (!write) return 0;
  config::LmrAccount account{query, "https://" + query + ".example.test", "user@example.test",
                             "A3-ABCDEF-GHJKLM-NPQRS-TVWXY-Z2345-6789A", "uuid"};
  // A shorthand that is not valid UTF-8 is written with U+FFFD in place of the bad bytes, so
  // only a valid one can be found again as it was given.
  auto as_written = json::Unmarshal<std::string>(json::Marshal(query));
  bool valid_utf8 = as_written && *as_written == query;
  if (config::UpdateAccountInConfig(account) && valid_utf8) {
    auto latest = config::GetLatestAccount();
    LMR_FUZZ_CHECK(latest && *latest == query, query);
    auto saved = config::GetSavedAccounts();
    LMR_FUZZ_CHECK(saved.size() >= cfg->Accounts.size(), query);
  }
  return 0;
}
