// Vaults opened with the caller's key sets: the vault key chosen from the access records, the
// decrypted attributes, the read-access test and the local vault queries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "server/model/vault.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::local {

// The plaintext of a vault's encAttrs.
struct VaultAttrs {
  std::string UUID;
  std::string Name;
  std::string Type;
  std::string Desc;
  std::string Color;
  std::string Avatar;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &VaultAttrs::UUID), json::Field("name", &VaultAttrs::Name),
        json::Field("type", &VaultAttrs::Type), json::Field("desc", &VaultAttrs::Desc),
        json::Field("color", &VaultAttrs::Color, json::kOmitEmpty),
        json::Field("avatar", &VaultAttrs::Avatar, json::kOmitEmpty));
  }

  // The compact JSON: what is sealed into encAttrs and what the vault commands print.
  Bytes ToBytes() const;
  std::string String() const;
};

// A vault with its attributes and key open. Lives in memory for one command only and is never
// serialised.
struct DecryptedVault {
  // The record it was opened from; its encAttrs still holds the attributes as they were opened.
  model::Vault Sealed;
  VaultAttrs Attrs;
  crypto::SymmetricKey Key;

  // The sealed record with Attrs sealed anew under the vault key (a fresh nonce each time).
  Result<model::Vault> Encrypt() const;
  // Replaces Attrs whole with the parsed JSON; on a parse error Attrs is left as it was.
  Status UpdateAttrsData(std::string_view json_text);
  // Whether the caller may read the vault's items. Only the access records the server sent
  // for this caller count: the combined record when there is one, else any access record.
  bool AllowsReadAccess() const;
};

// The key set and access record whose sealed vault key the caller can open: the combined
// record when one of the key sets is its sealer, else the first access record in order that
// one of them sealed. Fails with "Unable to decrypt vault with UUID %s".
Result<crypto::SymmetricKey> DecryptedKeyForVault(const model::Vault& vault,
                                                  const crypto::KeySets& key_sets);
// Opens the vault key, then the attributes; no partial view on any error.
Result<DecryptedVault> DecryptVault(const model::Vault& vault, const crypto::KeySets& key_sets);

// The vaults whose type equals `type` exactly, in order.
std::vector<DecryptedVault> VaultsOfType(const std::vector<DecryptedVault>& vaults,
                                         std::string_view type);
// The vaults whose UUID equals `query` exactly or whose name equals it under simple case
// folding, in order; a query can match one vault by UUID and others by name.
std::vector<DecryptedVault> VaultsMatchingQuery(const std::vector<DecryptedVault>& vaults,
                                                std::string_view query);

// The name of a personal vault by the account type letter: "Private" for business accounts,
// "Personal" for the others.
std::string PersonalVaultName(std::string_view account_type);

}  // namespace lmr::local

LMR_JSON_CODEC(lmr::local::VaultAttrs);
