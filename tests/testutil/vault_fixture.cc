/*
 * Builds vault and item records for tests with real encryption. One symmetric vault key ties them
 * together: SealedVault and SealedItem encrypt under it, and AccessFor encrypts that key to a key
 * set's key pair. OpenVault skips the sealing and gives the already opened form with a key of its
 * own.
 */
#include "testutil/vault_fixture.h"

#include "json/json.h"
#include "json/value.h"

namespace lmr::testing {

const crypto::KeySets& TwoKeySets() {
  static const crypto::KeySets sets = [] {
    return crypto::KeySets{*crypto::NewRandomKeySet(), *crypto::NewRandomKeySet()};
  }();
  return sets;
}

model::VaultAccess AccessFor(const crypto::KeySet& to, const crypto::SymmetricKey& vault_key,
                             std::uint64_t acl) {
  model::VaultAccess a;
  a.AccessorType = "user";
  a.ACL = acl;
  a.VaultKeySN = 1;
  // Must name the same key pair that encrypts the vault key on the next line.
  a.EncryptedBy = to.KeyPair.KID;
  a.EncVaultKey = *to.KeyPair.Encrypt(vault_key.Bytes());
  return a;
}

model::Vault SealedVault(const crypto::SymmetricKey& key, std::string uuid, std::string name,
                         std::string type) {
  // uuid and type are copied here because the record takes them by move below; name can be moved
  // at once, as only the sealed attributes carry it.
  local::VaultAttrs attrs{uuid, std::move(name), type, "", "", ""};
  model::Vault v;
  v.UUID = std::move(uuid);
  v.Type = std::move(type);
  v.EncAttrs = *key.Encrypt(attrs.ToBytes());
  return v;
}

local::DecryptedVault OpenVault(std::string uuid, std::string name, std::uint64_t acl) {
  local::DecryptedVault v;
  v.Sealed.UUID = uuid;
  v.Sealed.Type = "U";
  v.Attrs = {uuid, std::move(name), "U", "", "", ""};
  // Each call makes a new key, so items meant for this vault have to be sealed with its Key.
  v.Key = *crypto::NewRandomSymmetricKey();
  model::VaultAccess combined;
  combined.ACL = acl;
  v.Sealed.CombinedAccess = combined;
  return v;
}

model::VaultItem SealedItem(const crypto::SymmetricKey& key, std::string uuid,
                            const testutil::Json& overview, std::string trashed,
                            const testutil::Json& details) {
  model::VaultItem item;
  item.UUID = std::move(uuid);
  item.TemplateUuid = "001";
  item.Trashed = std::move(trashed);
  item.ItemVersion = 1;
  item.EncryptedBy = key.KID;
  item.EncOverview = *key.Encrypt(ToBytes(json::Marshal(testutil::ToLibrary(overview))));
  // Null, the default, leaves EncDetails unset; an empty object is not null and is still sealed.
  if (!details.is_null())
    item.EncDetails = *key.Encrypt(ToBytes(json::Marshal(testutil::ToLibrary(details))));
  return item;
}

}  // namespace lmr::testing
