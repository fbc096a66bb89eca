#include "command/signedin.h"

#include "server/update/update.h"
#include "util/quote.h"

namespace lmr::command {

action::Client ClientFor(const log::LMRLogger& logger, const session::LmrSession& session) {
  return action::Client(logger, session, update::LatestDownloadLocator());
}

Result<SignedIn> WithKeySets(action::Client& client) {
  auto keys = client.GetKeySets();
  if (!keys) return std::unexpected(keys.error());
  return SignedIn{std::move(*keys)};
}

Result<local::DecryptedVault> FindOneVault(action::Client& client, const SignedIn& signed_in,
                                           const std::string& query, std::string_view ambiguity) {
  auto vaults = client.GetAllVaults(signed_in.Keys.All);
  if (!vaults) return std::unexpected(vaults.error());
  auto matches = local::VaultsMatchingQuery(*vaults, query);
  if (matches.size() > 1) {
    return Fail(std::to_string(matches.size()) + " vaults " + std::string(ambiguity) +
                " query " + Quote(query) + ", please reference by UUID");
  }
  if (matches.empty()) return Fail("vault " + query + " not found");
  return std::move(matches[0]);
}

}  // namespace lmr::command
