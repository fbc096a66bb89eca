// Checks of the sealed members of records a client sends: one set for every handler.
#pragma once

#include <string_view>

#include "crypto/jwk/message.h"
#include "server/model/keyset.h"
#include "server/model/vaultaccess.h"

namespace lmr::devserver {

// A sealed payload as a client writes it (key id, algorithm and data present); `kid`, when
// given, must be its key id.
bool IsPayload(const jwk::JwkMessage& payload, std::string_view kid = {});
// An access record as a client seals it: the vault key sealed to a named key, and no vault
// named but `vault_uuid`.
bool IsAccessRecord(const model::VaultAccess& a, std::string_view vault_uuid);
inline constexpr const char* kNotAccessRecord =
    "an access record needs encryptedBy and encVaultKey, for this vault";
// An encrypted key set as a client seals it: its id, the id of the key it is sealed to, both
// sealed halves, and the public key of the same id.
bool IsKeySet(const model::EncryptedKeySet& k);
// Equal texts, compared in constant time (tokens, proofs).
bool SameText(std::string_view a, std::string_view b);

}  // namespace lmr::devserver
