#include "command/signedin.h"

#include <openssl/crypto.h>

#include "config/config.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "platform/platform.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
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

Result<action::SignedIn> WithKeySets(action::Client& client) {
  auto keys = action::GetKeySets(client);
  if (!keys) return Fail(keys.error());
  return action::SignedIn{std::move(*keys), {}};
}

Result<action::SignedIn> WithVaults(action::Client& client) {
  return action::GetKeySetsAndVaults(client, false);
}

Result<action::SignedIn> ForItemSearch(action::Client& client) {
  return action::GetKeySetsAndVaults(client, true);
}

}  // namespace lmr::command
