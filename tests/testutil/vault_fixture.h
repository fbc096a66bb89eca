// Test-only vaults and items sealed with the real crypto: two caller key sets, vault keys
// sealed to them, and items sealed with a vault key.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/keyset.h"
#include "local/decryptedvault.h"
#include "server/model/vault.h"
#include "server/model/vaultitem.h"
#include "testutil/json_doc.h"

namespace lmr::testing {

// Two key sets, made once: RSA key generation is the slow part.
const crypto::KeySets& TwoKeySets();

model::VaultAccess AccessFor(const crypto::KeySet& to, const crypto::SymmetricKey& vault_key,
                             std::uint64_t acl);

// A vault record whose attributes are sealed with `key`; access records are up to the test.
model::Vault SealedVault(const crypto::SymmetricKey& key, std::string uuid, std::string name,
                         std::string type = "U");

// An opened vault as DecryptVault would give it, with a fresh key and the read bit.
local::DecryptedVault OpenVault(std::string uuid, std::string name,
                                std::uint64_t acl = model::kACLRead);

// An item record with the overview (and details, when given) sealed with the vault key, each
// written as lmr writes JSON.
model::VaultItem SealedItem(const crypto::SymmetricKey& key, std::string uuid,
                            const testutil::Json& overview, std::string trashed = "N",
                            const testutil::Json& details = nullptr);

}  // namespace lmr::testing
