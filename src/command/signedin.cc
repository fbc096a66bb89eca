#include "command/signedin.h"

#include <openssl/crypto.h>

#include "config/config.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "platform/platform.h"
#include "server/update/update.h"
#include "text/unicode.h"

namespace lmr::command {

namespace {

// Lines read from a pipe in search of a token are cut at this length.
constexpr std::size_t kPipedLineLimit = 4096;

// One line of piped standard input, read a byte at a time so that nothing after it is taken
// from the pipe; the line end is removed.
std::optional<std::string> ReadPipedLine() {
  if (!platform::StdinIsPipe()) return std::nullopt;
  std::string line;
  char c = 0;
  while (line.size() < kPipedLineLimit) {
    auto n = platform::ReadStdin(&c, 1);
    if (!n || *n == 0 || c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string token = text::TrimSpace(line);
  OPENSSL_cleanse(line.data(), line.size());
  return token;
}

std::optional<std::string> AccountSessionVariable() {
  std::optional<std::string> account = flag::CheckFlag(kAccountFlag);
  if (!account) {
    if (auto latest = config::GetLatestAccount()) account = *latest;
  }
  if (!account) return std::nullopt;
  return platform::Getenv(("LMR_SESSION_" + *account).c_str());
}

}  // namespace

std::vector<session::TokenSource> TokenSources() {
  return {ReadPipedLine, [] { return flag::CheckFlag(kSessionFlag); }, AccountSessionVariable};
}

Result<session::Resumed> Resume(const log::LMRLogger& logger) {
  return session::Init(logger, TokenSources());
}

action::Client ClientFor(const log::LMRLogger& logger, const session::LmrSession& session) {
  return action::Client(logger, session, update::LatestDownloadURL);
}

Result<SignedIn> WithKeySets(action::Client& client) {
  auto keys = client.GetKeySets();
  if (!keys) return std::unexpected(keys.error());
  return SignedIn{std::move(*keys), {}};
}

namespace {
Result<SignedIn> WithKeySetsAndVaults(action::Client& client, bool check_me) {
  auto start = client.GetKeySetsAndVaults(check_me);
  if (!start) return std::unexpected(start.error());
  return SignedIn{std::move(start->Keys), std::move(start->Vaults)};
}
}  // namespace

Result<SignedIn> WithVaults(action::Client& client) { return WithKeySetsAndVaults(client, false); }

Result<SignedIn> ForItemSearch(action::Client& client) {
  return WithKeySetsAndVaults(client, true);
}

}  // namespace lmr::command
