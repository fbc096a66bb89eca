// The caller's key sets, sealed as the service keeps them and opened with the session's master
// unlock key, and what a signed-in command fetches with them.
#pragma once

#include <vector>

#include "local/decryptedkeysets.h"
#include "local/decryptedvault.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// What a signed-in command has fetched: the key sets the session opens and, when asked for,
// the vaults they open.
struct SignedIn {
  local::DecryptedKeySets Keys;
  std::vector<local::DecryptedVault> Vaults;
};

Result<model::EncryptedKeySets> GetEncryptedKeySets(Client& client);
// The key sets opened with the session's master unlock key.
Result<local::DecryptedKeySets> GetKeySets(Client& client);
// The key sets, the vault list and, for an item search (`check_me`), the account record of
// the signed-in user fetched together; the key sets then open the vaults (see GetAllVaults).
// Of the account record only a failure matters.
Result<SignedIn> GetKeySetsAndVaults(Client& client, bool check_me);

}  // namespace lmr::action
