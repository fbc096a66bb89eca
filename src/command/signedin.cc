#include "command/signedin.h"

#include "server/action/keysets.h"
#include "server/action/vaults.h"
#include "util/quote.h"

namespace lmr::command {

Result<SignedIn> WithKeySets(const log::LMRLogger& logger, session::LmrSession session) {
  auto keys = action::GetKeySets(logger, session);
  if (!keys) return std::unexpected(keys.error());
  return SignedIn{std::move(session), std::move(*keys)};
}

Result<local::DecryptedVault> FindOneVault(const log::LMRLogger& logger, const SignedIn& signed_in,
                                           const std::string& query, std::string_view ambiguity) {
  auto vaults = action::GetAllVaults(logger, signed_in.Session, signed_in.Keys.All);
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
