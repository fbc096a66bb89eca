// Opening the vault records the service sends.
#pragma once

#include <vector>

#include "crypto/keyset.h"
#include "local/decryptedvault.h"
#include "log/log.h"
#include "server/model/vault.h"

namespace lmr::action {

// Opens the vaults one by one in order; one that cannot be opened is left out with the warning
// "Unable to decrypt vault with uuid %s".
std::vector<local::DecryptedVault> OpenVaults(const log::LMRLogger& logger,
                                              const std::vector<model::Vault>& vaults,
                                              const crypto::KeySets& key_sets);

}  // namespace lmr::action
