/*
 * Checks that sealed records from a client are complete and name the expected ids, without opening
 * them; the access record and key set checks both build on the payload check.
 */
#include "fields.h"

#include <openssl/crypto.h>

namespace lmr::devserver {

bool IsPayload(const jwk::JwkMessage& payload, std::string_view kid) {
  return !payload.KID.empty() && !payload.Enc.empty() && !payload.Data.empty() &&
         (kid.empty() || payload.KID == kid);
}

bool IsAccessRecord(const model::VaultAccess& a, std::string_view vault_uuid) {
  return !a.EncryptedBy.empty() && IsPayload(a.EncVaultKey) &&
         (a.VaultUUID.empty() || a.VaultUUID == vault_uuid);
}

bool IsKeySet(const model::EncryptedKeySet& k) {
  return !k.UUID.empty() && !k.EncryptedBy.empty() && IsPayload(k.EncSymKey) &&
         IsPayload(k.EncPriKey) && k.PubKey.KID == k.UUID;
}

bool SameText(std::string_view a, std::string_view b) {
  // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both sides.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace lmr::devserver
