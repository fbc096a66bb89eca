/*
 * Turns database rows into one person's view of a vault and checks an item before storing it.
 * ReachOf gathers the access records that lead to the person into a Reach; Refusal turns that into
 * an answer, VaultRecordFor folds it into the vault record, and WriteItem reads the write right
 * and the vault's key id from it. A caller therefore needs a Reach for the same person and vault
 * before it writes an item. Trouble in the store comes back as an error, while an item that is
 * turned down comes back as a successful result holding a code.
 */
#include "vaultstore.h"

#include <algorithm>
#include <cctype>

#include "crypto/symmetrickey.h"
#include "db/files.h"
#include "db/groups.h"
#include "db/items.h"
#include "db/users.h"
#include "db/vault_access.h"
#include "db/vaults.h"
#include "fields.h"
#include "json/codec.h"
#include "json/json.h"
#include "local/filereferences.h"
#include "service.h"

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

std::optional<Answer> Refusal(const Reach& r, std::uint64_t need) {
  // Must come first: a missing vault also has no records, so the next test would answer it with
  // NotPermitted.
  if (!r.exists) return NotFound();
  // Reached is asked separately because Allows(0) holds for every mask, even that of a person with
  // no records.
  if (!r.Reached() || !r.Allows(need)) return NotPermitted();
  return std::nullopt;
}

Result<Reach> ReachOf(Store& store, const std::string& user_uuid, const std::string& vault_uuid) {
  Reach r;
  auto vault = db::FindVault(store, vault_uuid);
  if (!vault) return Fail(vault.error());
  // A missing vault is not an error here; the caller sees it as exists being false.
  if (!*vault) return r;
  r.exists = true;
  r.content_version = (*vault)->content_version;
  auto body = json::Unmarshal<model::Vault>((*vault)->body);
  // If the body does not parse or its attributes are no payload, key_id stays empty, and WriteItem
  // then turns down every item for this vault.
  if (body && body->EncAttrs && IsPayload(*body->EncAttrs)) r.key_id = body->EncAttrs->KID;
  auto rows = db::AccessReaching(store, vault_uuid, user_uuid);
  if (!rows) return Fail(rows.error());
  for (const db::AccessRow& row : *rows) {
    r.records.push_back(row.body);
    // Rights add up across records: one with 0x20 and another with 0x40 give 0x60, which passes
    // Allows(0x60) although neither record does alone.
    r.acl |= static_cast<std::uint64_t>(row.acl);
  }
  return r;
}

Result<std::vector<std::string>> ReachableVaults(Store& store, const std::string& user_uuid) {
  return db::VaultsReaching(store, user_uuid);
}

Result<std::string> VaultRecordFor(Store& store, const std::string& user_uuid,
                                   const std::string& vault_uuid, bool combined) {
  // Does not turn away a person without access: they would get a record with ClientAccess 0 and an
  // empty Access list, so Refusal is a separate step for the caller.
  auto row = db::FindVault(store, vault_uuid);
  if (!row) return Fail(row.error());
  if (!*row) return Fail("no vault " + vault_uuid);
  auto active = db::ActiveItemCount(store, vault_uuid);
  if (!active) return Fail(active.error());
  auto reach = ReachOf(store, user_uuid, vault_uuid);
  if (!reach) return Fail(reach.error());
  const db::VaultRow& v = **row;
  auto rec = json::Unmarshal<model::Vault>(v.body);
  if (!rec)
    return Fail("the stored vault " + vault_uuid + " does not read: " + rec.error().Message());
  // From here the row's columns replace whatever the stored JSON says, so times and versions can
  // change without rewriting the body.
  rec->CreatedAt = TimeOf(v.created_at);
  rec->UpdatedAt = TimeOf(v.updated_at);
  rec->AttrVersion = static_cast<std::uint32_t>(v.attr_version);
  rec->ContentVersion = static_cast<std::uint32_t>(v.content_version);
  rec->ActiveItemCount = static_cast<std::uint32_t>(*active);
  rec->ClientAccess = reach->acl;
  for (const std::string& body : reach->records) {
    // Appends to the list as parsed, so stored bodies must come without access entries, as
    // VaultBody makes them.
    if (auto entry = json::Unmarshal<model::VaultAccess>(body)) rec->Access.push_back(*entry);
  }
  if (combined && !rec->Access.empty()) {
    // The record the person's own key set opens comes first; its rights become those of all
    // their records together.
    model::VaultAccess all = rec->Access.front();
    all.ACL = reach->acl;
    all.AccessVersion = static_cast<std::uint32_t>(v.access_version);
    rec->CombinedAccess = std::move(all);
  }
  return json::Marshal(*rec);
}

Result<std::string> AccountOf(Store& store, const std::string& user_uuid) {
  auto account = db::AccountOfUser(store, user_uuid);
  if (!account) return Fail(account.error());
  if (!*account) return Fail("no user " + user_uuid);
  // One star opens the Result and the other the optional; both were tested above.
  return **account;
}

Result<bool> AccessorInAccount(Store& store, const std::string& account_uuid,
                               const std::string& type, const std::string& uuid) {
  if (type == "user") {
    auto user = db::UserInAccount(store, uuid, account_uuid);
    if (!user) return Fail(user.error());
    return user->has_value();
  }
  if (type == "group") {
    auto group = db::GroupOfAccount(store, uuid, account_uuid);
    if (!group) return Fail(group.error());
    return group->has_value();
  }
  // An unknown accessor type counts as not belonging to the account rather than as an error.
  return false;
}

std::string VaultBody(model::Vault vault) {
  vault.Access.clear();
  vault.CombinedAccess.reset();
  vault.Activities.clear();
  return json::Marshal(vault);
}

// Writes the vault row before its grants and stops at the first failure. It opens no transaction
// itself, so undoing the earlier writes is up to the caller.
Status InsertVault(Store& store, const NewVault& vault, const std::vector<AccessGrant>& grants) {
  const std::string now = NowText();
  if (Status st = db::InsertVault(store, {.uuid = vault.uuid,
                                          .account_uuid = vault.account_uuid,
                                          .type = vault.type,
                                          .body = vault.body,
                                          .attr_version =
                                              static_cast<std::int64_t>(vault.attr_version),
                                          .created_at = now,
                                          .updated_at = now});
      !st) {
    return st;
  }
  for (const AccessGrant& g : grants) {
    if (Status st = db::PutAccess(store, {vault.uuid, g.accessor_type, g.accessor_uuid,
                                          static_cast<std::int64_t>(g.acl), g.body});
        !st) {
      return st;
    }
  }
  return {};
}

Result<ItemOutcome> WriteItem(Store& store, const std::string& account_uuid,
                              const std::string& user_uuid, const Reach& reach,
                              const std::string& vault_uuid, const model::VaultItem& item) {
  // Tested before the content, so a malformed item from someone without the write right yields
  // kItemNotPermitted, not kItemInvalid.
  if (!reach.Allows(kACLWrite)) return ItemOutcome{kItemNotPermitted, 0};
  const std::string& uuid = item.UUID;
  const std::string& trashed = item.Trashed;
  const std::string& sealed_by = item.EncryptedBy;
  // sealed_by must not be empty, or it would match the empty key_id of a vault whose key is
  // unknown. The optionals are tested before they are dereferenced.
  const bool valid = IsItemUUID(uuid) && !item.TemplateUuid.empty() &&
                     (trashed.empty() || trashed == model::kTrashedNo ||
                      trashed == model::kTrashedYes) &&
                     !sealed_by.empty() && sealed_by == reach.key_id && item.EncOverview &&
                     IsPayload(*item.EncOverview, sealed_by) && item.EncDetails &&
                     IsPayload(*item.EncDetails, sealed_by);
  if (!valid) return ItemOutcome{kItemInvalid, 0};
  const std::uint64_t sent = item.ItemVersion;

  auto stored = db::FindItem(store, vault_uuid, uuid);
  if (!stored) return Fail(stored.error());
  // An item stored at version 3 must be sent with 3 and becomes 4; sending 2 gives
  // kItemBadVersion. An item not yet stored expects 0.
  const std::uint64_t expected = *stored ? static_cast<std::uint64_t>((*stored)->item_version) : 0;
  if (sent != expected) return ItemOutcome{kItemBadVersion, 0};

  // Each file reference must name a file of this account and carry the signature that binds
  // it to this item at the version sent.
  std::vector<std::string> file_ids;
  for (const model::FileReference& ref : item.FileReferences) {
    const std::string& file_id = ref.FileID;
    const std::string& signature = ref.Signature;
    auto file = db::FileOfAccount(store, file_id, account_uuid);
    if (!file) return Fail(file.error());
    if (!*file) return ItemOutcome{kItemInvalid, 0};
    auto key = json::Unmarshal<crypto::SymmetricKey>((*file)->signing_key);
    if (!key) return Fail(key.error());
    // Computed over the version sent, not the new one, so a reference signed for version 3 has to
    // be signed again for the write that sends 4.
    auto want =
        local::FileReferenceForFile(file_id, *key, uuid, static_cast<std::uint32_t>(sent));
    if (!want) return Fail(want.error());
    if (!SameText(want->Signature, signature)) return ItemOutcome{kItemInvalid, 0};
    file_ids.push_back(file_id);
  }

  const std::uint64_t version = sent + 1;
  // The details are kept apart: only the single-item fetch carries them.
  model::VaultItem header = item;
  // Only the copy loses its details; the caller's item still supplies them to SaveItem below.
  header.EncDetails.reset();
  header.ItemVersion = static_cast<std::uint32_t>(version);
  header.ChangerUuid = user_uuid;
  if (Status st = db::SaveItem(store, {vault_uuid, uuid, trashed,
                                       static_cast<std::int64_t>(version), json::Marshal(header),
                                       json::Marshal(*item.EncDetails)});
      !st) {
    return Fail(st.error());
  }
  // Runs for an empty list too, so an item that no longer has files passes that on.
  if (Status st = db::SetFileRefs(store, vault_uuid, uuid, file_ids); !st) return Fail(st.error());
  return ItemOutcome{0, version};
}

}  // namespace lmr::devserver
