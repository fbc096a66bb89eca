#include "vaultstore.h"

#include <algorithm>
#include <cctype>

#include "crypto/symmetrickey.h"
#include "fields.h"
#include "json/json.h"
#include "local/filereferences.h"
#include "records.h"

namespace lmr::devserver {
namespace {

// Per-item failure codes of an item update.
constexpr int kItemInvalid = 100;
constexpr int kItemNotPermitted = 101;
constexpr int kItemBadVersion = 104;

// Takes 1 to 64 ASCII letters, digits, "-" or "_" in the default locale. The lambda's parameter is
// unsigned char because std::isalnum is undefined for negative char values.
bool IsItemUUID(const std::string& s) {
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
}

}  // namespace

std::string Reach::KeyId() const {
  return vault && vault->EncAttrs && IsPayload(*vault->EncAttrs) ? vault->EncAttrs->KID : "";
}

std::optional<Answer> Refusal(const Reach& r, std::uint64_t need) {
  if (!r.vault) return NotFound();
  if (!r.Reached() || !r.Allows(need)) return NotPermitted();
  return std::nullopt;
}

Result<Reach> ReachOf(Store& store, const std::string& user_uuid, const std::string& vault_uuid) {
  Reach r;
  auto vault = FindVault(store, vault_uuid);
  if (!vault) return Fail(vault.error());
  if (!*vault) return r;
  r.vault = std::move(*vault);
  auto records = Records<model::VaultAccess>(
      store,
      "SELECT body FROM reaching WHERE vault_uuid = ? AND user_uuid = ? "
      "ORDER BY accessor_type DESC, seq",
      {vault_uuid, user_uuid});
  if (!records) return Fail(records.error());
  r.records = std::move(*records);
  for (const model::VaultAccess& a : r.records) r.acl |= a.ACL;
  return r;
}

Result<std::vector<std::string>> ReachableVaults(Store& store, const std::string& user_uuid) {
  return store.QueryTexts(
      "SELECT v.uuid FROM vaults v WHERE EXISTS (SELECT 1 FROM reaching r "
      "WHERE r.vault_uuid = v.uuid AND r.user_uuid = ?) ORDER BY v.rowid",
      {user_uuid});
}

Result<std::string> VaultRecordFor(Store& store, const Reach& reach, bool combined) {
  auto active = store.QueryInt(
      "SELECT COUNT(*) FROM items WHERE vault_uuid = ? AND json_extract(body, '$.trashed') IS NOT "
      "'Y'",
      {reach.vault->UUID});
  if (!active) return Fail(active.error());
  model::Vault rec = *reach.vault;
  rec.ActiveItemCount = static_cast<std::uint32_t>(*active);
  rec.ClientAccess = reach.acl;
  rec.Access = reach.records;
  if (combined && !rec.Access.empty()) {
    // The record the person's own key set opens comes first; its rights become those of all
    // their records together.
    model::VaultAccess all = rec.Access.front();
    all.ACL = reach.acl;
    all.AccessVersion = reach.vault->AccessVersion;
    rec.CombinedAccess = std::move(all);
  }
  return json::Marshal(rec);
}

Result<bool> AccessorInAccount(Store& store, const std::string& account_uuid,
                               const std::string& type, const std::string& uuid) {
  const char* sql =
      type == "user"    ? "SELECT COUNT(*) FROM users WHERE uuid = ? AND account_uuid = ?"
      : type == "group" ? "SELECT COUNT(*) FROM groups_ WHERE uuid = ? AND account_uuid = ?"
                        : nullptr;
  if (sql == nullptr) return false;
  auto found = store.QueryInt(sql, {uuid, account_uuid});
  if (!found) return Fail(found.error());
  return *found != 0;
}

StoredVault NewVault(model::Vault record, const std::string& account_uuid) {
  record.Access.clear();
  record.CombinedAccess.reset();
  record.Activities.clear();
  StoredVault v;
  static_cast<model::Vault&>(v) = std::move(record);
  v.AccountUUID = account_uuid;
  v.CreatedAt = v.UpdatedAt = UtcNow();
  v.AttrVersion = std::max<std::uint32_t>(1, v.AttrVersion);
  v.ContentVersion = 1;
  v.AccessVersion = 1;
  return v;
}

Status InsertVault(Store& store, const StoredVault& vault,
                   const std::vector<model::VaultAccess>& grants) {
  if (Status st = SaveVault(store, vault); !st) return st;
  for (const model::VaultAccess& g : grants) {
    if (Status st = SaveAccess(store, g); !st) return st;
  }
  return {};
}

Status BumpVersion(Store& store, const std::string& uuid, std::uint32_t StoredVault::*counter) {
  auto vault = FindVault(store, uuid);
  if (!vault) return Fail(vault.error());
  if (!*vault) return Fail("no vault " + uuid);
  ++((**vault).*counter);
  (*vault)->UpdatedAt = UtcNow();
  return SaveVault(store, **vault);
}

Result<ItemOutcome> WriteItem(Store& store, const std::string& account_uuid,
                              const std::string& user_uuid, const Reach& reach,
                              const model::VaultItem& item) {
  if (!reach.Allows(kACLWrite)) return ItemOutcome{kItemNotPermitted, 0};
  const std::string& uuid = item.UUID;
  const std::string& trashed = item.Trashed;
  const std::string& sealed_by = item.EncryptedBy;
  const bool valid =
      IsItemUUID(uuid) && !item.TemplateUuid.empty() &&
      (trashed.empty() || trashed == model::kTrashedNo || trashed == model::kTrashedYes) &&
      !sealed_by.empty() && sealed_by == reach.KeyId() && item.EncOverview &&
      IsPayload(*item.EncOverview, sealed_by) && item.EncDetails &&
      IsPayload(*item.EncDetails, sealed_by);
  if (!valid) return ItemOutcome{kItemInvalid, 0};
  const std::string& vault_uuid = reach.vault->UUID;
  const std::uint64_t sent = item.ItemVersion;

  auto stored = FirstRecord<model::VaultItem>(
      store, "SELECT body FROM items WHERE vault_uuid = ? AND uuid = ?", {vault_uuid, uuid});
  if (!stored) return Fail(stored.error());
  const std::uint64_t expected = *stored ? (*stored)->ItemVersion : 0;
  if (sent != expected) return ItemOutcome{kItemBadVersion, 0};

  // Each file reference must name a file of this account and carry the signature that binds
  // it to this item at the version sent.
  for (const model::FileReference& ref : item.FileReferences) {
    auto file =
        FirstRecord<StoredFile>(store, "SELECT body FROM files WHERE id = ? AND account_uuid = ?",
                                {ref.FileID, account_uuid});
    if (!file) return Fail(file.error());
    if (!*file) return ItemOutcome{kItemInvalid, 0};
    auto want = local::FileReferenceForFile(ref.FileID, (*file)->signing_key, uuid,
                                            static_cast<std::uint32_t>(sent));
    if (!want) return Fail(want.error());
    if (!SameText(want->Signature, ref.Signature)) return ItemOutcome{kItemInvalid, 0};
  }

  const std::uint64_t version = sent + 1;
  // The details are kept apart: only the single-item fetch carries them.
  model::VaultItem header = item;
  header.EncDetails.reset();
  header.ItemVersion = static_cast<std::uint32_t>(version);
  header.ChangerUuid = user_uuid;
  if (Status st =
          store.Run("INSERT INTO items (vault_uuid, uuid, body, details) VALUES (?1, ?2, ?3, ?4) "
                    "ON CONFLICT (vault_uuid, uuid) DO UPDATE SET body = ?3, details = ?4",
                    {vault_uuid, uuid, json::Marshal(header), json::Marshal(*item.EncDetails)});
      !st) {
    return Fail(st.error());
  }
  return ItemOutcome{0, version};
}

}  // namespace lmr::devserver
