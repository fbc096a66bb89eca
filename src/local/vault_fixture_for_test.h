// Test-only vaults and items sealed with the real crypto: two caller key sets, vault keys
// sealed to them, and items sealed with a vault key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "json/json.h"
#include "json/value.h"
#include "local/decryptedvault.h"
#include "server/model/vault.h"
#include "server/model/vaultitem.h"

namespace lmr::testing {

// Two key sets, made once: RSA key generation is the slow part.
inline const crypto::KeySets& TwoKeySets() {
  static const crypto::KeySets sets = [] {
    return crypto::KeySets{*crypto::NewRandomKeySet(), *crypto::NewRandomKeySet()};
  }();
  return sets;
}

inline model::VaultAccess AccessFor(const crypto::KeySet& to, const crypto::SymmetricKey& vault_key,
                                    std::uint64_t acl) {
  model::VaultAccess a;
  a.AccessorType = "user";
  a.ACL = acl;
  a.VaultKeySN = 1;
  a.EncryptedBy = to.KeyPair.KID;
  a.EncVaultKey = *to.KeyPair.Encrypt(vault_key.Bytes());
  return a;
}

// A vault record whose attributes are sealed with `key`; access records are up to the test.
inline model::Vault SealedVault(const crypto::SymmetricKey& key, std::string uuid, std::string name,
                                std::string type = "U") {
  local::VaultAttrs attrs{uuid, std::move(name), type, "", "", ""};
  model::Vault v;
  v.UUID = std::move(uuid);
  v.Type = std::move(type);
  v.EncAttrs = *key.Encrypt(attrs.ToBytes());
  return v;
}

// An opened vault as DecryptVault would give it, with a fresh key and the read bit.
inline local::DecryptedVault OpenVault(std::string uuid, std::string name,
                                       std::uint64_t acl = model::kACLRead) {
  local::DecryptedVault v;
  v.Sealed.UUID = uuid;
  v.Sealed.Type = "U";
  v.Attrs = {uuid, std::move(name), "U", "", "", ""};
  v.Key = *crypto::NewRandomSymmetricKey();
  model::VaultAccess combined;
  combined.ACL = acl;
  v.Sealed.CombinedAccess = combined;
  return v;
}

// An item record with the overview (and details, when given) sealed with the vault key.
inline model::VaultItem SealedItem(const crypto::SymmetricKey& key, std::string uuid,
                                   const json::Value& overview, std::string trashed = "N",
                                   const json::Value& details = nullptr) {
  model::VaultItem item;
  item.UUID = std::move(uuid);
  item.TemplateUuid = "001";
  item.Trashed = std::move(trashed);
  item.ItemVersion = 1;
  item.EncryptedBy = key.KID;
  item.EncOverview = *key.Encrypt(ToBytes(json::Marshal(overview)));
  if (!details.is_null()) item.EncDetails = *key.Encrypt(ToBytes(json::Marshal(details)));
  return item;
}

}  // namespace lmr::testing
