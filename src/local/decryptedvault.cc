/*
 * Opens vaults with key sets that are already open, and seals changed attributes again. An access
 * record holds the vault key sealed to a key set; the vault key in turn opens the attributes,
 * which are kept parsed beside the sealed record and the key. Encrypt puts the current attributes
 * back under that same key, and the helpers select vaults by type, uuid or name.
 */
#include "local/decryptedvault.h"

#include "json/codec.h"
#include "text/unicode.h"

namespace lmr::local {

namespace {

Error CannotOpen(std::string_view uuid) {
  return Error("Unable to decrypt vault with UUID " + std::string(uuid));
}

}  // namespace

Bytes VaultAttrs::ToBytes() const { return lmr::ToBytes(json::Marshal(*this)); }

std::string VaultAttrs::String() const { return json::Marshal(*this); }

Result<crypto::SymmetricKey> DecryptedKeyForVault(const model::Vault& vault,
                                                  const crypto::KeySets& key_sets) {
  // The caller's key set itself: its private key keeps what OpenSSL built from it, so the vaults
  // after the first open at the cost of the decryption alone.
  const model::VaultAccess* record = nullptr;
  const crypto::KeySet* key_set = nullptr;
  if (vault.CombinedAccess) {
    key_set = crypto::KeySetWithKID(key_sets, vault.CombinedAccess->EncryptedBy);
    if (key_set) record = &*vault.CombinedAccess;
  }
  // The list is searched only when the combined record is absent or sealed to a key set the caller
  // lacks. Once record is set, key_set belongs to that same record, which the decryption below
  // relies on.
  if (record == nullptr) {
    for (const auto& access : vault.Access) {
      key_set = crypto::KeySetWithKID(key_sets, access.EncryptedBy);
      if (key_set) {
        record = &access;
        break;
      }
    }
  }
  if (record == nullptr) return Fail(CannotOpen(vault.UUID));

  auto plaintext = key_set->KeyPair.Decrypt(record->EncVaultKey);
  if (!plaintext) return Fail(plaintext.error());
  return json::UnmarshalSecret<crypto::SymmetricKey>(AsText(*plaintext));
}

Result<DecryptedVault> DecryptVault(const model::Vault& vault, const crypto::KeySets& key_sets) {
  auto key = DecryptedKeyForVault(vault, key_sets);
  if (!key) return Fail(key.error());
  if (!vault.EncAttrs) return Fail(CannotOpen(vault.UUID));
  auto plaintext = key->Decrypt(*vault.EncAttrs);
  if (!plaintext) return Fail(plaintext.error());
  auto attrs = json::Unmarshal<VaultAttrs>(AsText(*plaintext));
  if (!attrs) return Fail(attrs.error());

  DecryptedVault out;
  out.Sealed = vault;
  out.Attrs = std::move(*attrs);
  out.Key = std::move(*key);
  return out;
}

Result<model::Vault> DecryptedVault::Encrypt() const {
  Bytes attrs = Attrs.ToBytes();
  auto sealed = Key.Encrypt(attrs);
  if (!sealed) return Fail(sealed.error());

  // Starts from a copy of the sealed record, so every field but the attributes goes back as it
  // came; Sealed itself keeps the old ones.
  model::Vault out = Sealed;
  out.EncAttrs = std::move(*sealed);
  return out;
}

Status DecryptedVault::UpdateAttrsData(std::string_view json_text) {
  // Parsed into a local first, so text that fails to parse leaves the present attributes alone.
  // Nothing is sealed until Encrypt is called.
  auto attrs = json::Unmarshal<VaultAttrs>(json_text);
  if (!attrs) return Fail(attrs.error());
  Attrs = std::move(*attrs);
  return {};
}

bool DecryptedVault::AllowsReadAccess() const {
  // A combined record decides alone: if it lacks the read bit the answer is false, even when a
  // record in the list has it.
  if (Sealed.CombinedAccess) return (Sealed.CombinedAccess->ACL & model::kACLRead) != 0;
  for (const auto& access : Sealed.Access) {
    if (access.ACL & model::kACLRead) return true;
  }
  return false;
}

std::vector<DecryptedVault> VaultsOfType(const std::vector<DecryptedVault>& vaults,
                                         std::string_view type) {
  std::vector<DecryptedVault> out;
  for (const auto& v : vaults) {
    if (v.Sealed.Type == type) out.push_back(v);
  }
  return out;
}

std::vector<DecryptedVault> VaultsMatchingQuery(const std::vector<DecryptedVault>& vaults,
                                                std::string_view query) {
  std::vector<DecryptedVault> out;
  for (const auto& v : vaults) {
    // The uuid must match exactly, the name only up to letter case, so one query can return
    // several vaults.
    if (v.Sealed.UUID == query || text::EqualFold(v.Attrs.Name, query)) out.push_back(v);
  }
  return out;
}

std::string PersonalVaultName(std::string_view account_type) {
  return account_type == "B" ? "Private" : "Personal";
}

}  // namespace lmr::local

LMR_JSON_CODEC_DEFINE(lmr::local::VaultAttrs);
