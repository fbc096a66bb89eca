#include "vaultstore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "local/filereferences.h"
#include "fields.h"
#include "service.h"

namespace lmr::devserver {
namespace {

// Per-item failure codes of an item update.
constexpr int kItemInvalid = 100;
constexpr int kItemNotPermitted = 101;
constexpr int kItemBadVersion = 104;

bool IsItemUUID(const std::string& s) {
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
}

}  // namespace

Result<Reach> ReachOf(Store& store, const std::string& user_uuid, const std::string& vault_uuid) {
  Reach r;
  auto vault =
      store.QueryOne("SELECT content_version, body FROM vaults WHERE uuid = ?", {vault_uuid});
  if (!vault) return Fail(vault.error());
  if (!*vault) return r;
  r.exists = true;
  r.content_version = (*vault)->Int(0);
  OJson body = OJson::parse((*vault)->Text(1), nullptr, false);
  if (body.is_object()) r.key_id = PayloadKid(body, "encAttrs");
  auto rows = store.Query(
      "SELECT x.body, x.acl FROM vault_access x WHERE x.vault_uuid = ?1 AND "
      "((x.accessor_type = 'user' AND x.accessor_uuid = ?2) OR "
      "(x.accessor_type = 'group' AND x.accessor_uuid IN "
      "(SELECT group_uuid FROM group_members WHERE user_uuid = ?2 AND state = 'A'))) "
      "ORDER BY x.accessor_type DESC, x.rowid",
      {vault_uuid, user_uuid});
  if (!rows) return Fail(rows.error());
  for (const Row& row : *rows) {
    r.records.push_back(row.Text(0));
    r.acl |= static_cast<std::uint64_t>(row.Int(1));
  }
  return r;
}

Result<std::vector<std::string>> ReachableVaults(Store& store, const std::string& user_uuid) {
  auto rows = store.Query(
      "SELECT v.uuid FROM vaults v WHERE EXISTS (SELECT 1 FROM vault_access x WHERE "
      "x.vault_uuid = v.uuid AND ((x.accessor_type = 'user' AND x.accessor_uuid = ?1) OR "
      "(x.accessor_type = 'group' AND x.accessor_uuid IN "
      "(SELECT group_uuid FROM group_members WHERE user_uuid = ?1 AND state = 'A')))) "
      "ORDER BY v.rowid",
      {user_uuid});
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  for (const Row& row : *rows) out.push_back(row.Text(0));
  return out;
}

Result<std::string> VaultRecordFor(Store& store, const std::string& user_uuid,
                                   const std::string& vault_uuid, bool combined) {
  auto row = store.QueryOne(
      "SELECT body, attr_version, content_version, access_version, created_at, updated_at, "
      "(SELECT COUNT(*) FROM items i WHERE i.vault_uuid = v.uuid AND i.trashed <> 'Y') "
      "FROM vaults v WHERE uuid = ?",
      {vault_uuid});
  if (!row) return Fail(row.error());
  if (!*row) return Fail("no vault " + vault_uuid);
  auto reach = ReachOf(store, user_uuid, vault_uuid);
  if (!reach) return Fail(reach.error());
  const Row& v = **row;
  OJson rec = OJson::parse(v.Text(0), nullptr, false);
  if (!rec.is_object()) return Fail("the stored vault " + vault_uuid + " does not parse");
  rec["createdAt"] = v.Text(4);
  rec["updatedAt"] = v.Text(5);
  rec["attrVersion"] = v.Int(1);
  rec["contentVersion"] = v.Int(2);
  rec["activeItemCount"] = v.Int(6);
  rec["clientAccess"] = reach->acl;
  OJson access = OJson::array();
  for (const std::string& body : reach->records) {
    OJson entry = OJson::parse(body, nullptr, false);
    if (entry.is_object()) access.push_back(std::move(entry));
  }
  if (!access.empty()) {
    rec["access"] = access;
    if (combined) {
      // The record the person's own key set opens comes first; its rights become those of all
      // their records together.
      OJson c = access.front();
      c["acl"] = reach->acl;
      c["accessVersion"] = v.Int(3);
      rec["combinedAccess"] = c;
    }
  }
  return rec.dump();
}

Result<std::string> AccountOf(Store& store, const std::string& user_uuid) {
  auto row = store.QueryOne("SELECT account_uuid FROM users WHERE uuid = ?", {user_uuid});
  if (!row) return Fail(row.error());
  if (!*row) return Fail("no user " + user_uuid);
  return (*row)->Text(0);
}

Result<bool> AccessorInAccount(Store& store, const std::string& account_uuid,
                               const std::string& type, const std::string& uuid) {
  Result<std::optional<Row>> row = std::optional<Row>();
  if (type == "user") {
    row = store.QueryOne("SELECT 1 FROM users WHERE uuid = ? AND account_uuid = ?",
                         {uuid, account_uuid});
  } else if (type == "group") {
    row = store.QueryOne("SELECT 1 FROM groups_ WHERE uuid = ? AND account_uuid = ?",
                         {uuid, account_uuid});
  }
  if (!row) return Fail(row.error());
  return row->has_value();
}

Status InsertVault(Store& store, const NewVault& vault, const std::vector<AccessGrant>& grants) {
  const std::string now = NowText();
  if (Status st = store.Exec(
          "INSERT INTO vaults (uuid, account_uuid, type, body, attr_version, content_version, "
          "access_version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 1, ?, ?)",
          {vault.uuid, vault.account_uuid, vault.type, vault.body,
           static_cast<std::int64_t>(vault.attr_version), now, now});
      !st) {
    return st;
  }
  for (const AccessGrant& g : grants) {
    if (Status st = store.Exec(
            "INSERT OR REPLACE INTO vault_access (vault_uuid, accessor_type, accessor_uuid, acl, "
            "body) VALUES (?, ?, ?, ?, ?)",
            {vault.uuid, g.accessor_type, g.accessor_uuid, static_cast<std::int64_t>(g.acl),
             g.body});
        !st) {
      return st;
    }
  }
  return {};
}

Result<ItemOutcome> WriteItem(Store& store, const std::string& account_uuid,
                              const std::string& user_uuid, const Reach& reach,
                              const std::string& vault_uuid, const OJson& item) {
  if (!reach.Allows(kACLWrite)) return ItemOutcome{kItemNotPermitted, 0};
  if (!item.is_object()) return ItemOutcome{kItemInvalid, 0};
  const std::string uuid = Str(item, "uuid");
  const std::string trashed = Str(item, "trashed");
  const std::string sealed_by = Str(item, "encryptedBy");
  auto version_it = item.find("itemVersion");
  bool valid = IsItemUUID(uuid) && !Str(item, "templateUuid").empty() &&
               (trashed.empty() || trashed == "N" || trashed == "Y") && !sealed_by.empty() &&
               sealed_by == reach.key_id && PayloadKid(item, "encOverview") == sealed_by &&
               PayloadKid(item, "encDetails") == sealed_by &&
               (version_it == item.end() ||
                (version_it->is_number_integer() && version_it->get<std::int64_t>() >= 0));
  if (!valid) return ItemOutcome{kItemInvalid, 0};
  const std::uint64_t sent = version_it == item.end() ? 0 : version_it->get<std::uint64_t>();

  auto stored = store.QueryOne("SELECT item_version FROM items WHERE vault_uuid = ? AND uuid = ?",
                               {vault_uuid, uuid});
  if (!stored) return Fail(stored.error());
  const std::uint64_t expected = *stored ? static_cast<std::uint64_t>((*stored)->Int(0)) : 0;
  if (sent != expected) return ItemOutcome{kItemBadVersion, 0};

  // Each file reference must name a file of this account and carry the signature that binds
  // it to this item at the version sent.
  std::vector<std::string> file_ids;
  if (auto refs = item.find("fileReferences"); refs != item.end() && !refs->is_null()) {
    if (!refs->is_array()) return ItemOutcome{kItemInvalid, 0};
    for (const OJson& ref : *refs) {
      if (!ref.is_object()) return ItemOutcome{kItemInvalid, 0};
      const std::string file_id = Str(ref, "fileId");
      const std::string signature = Str(ref, "signature");
      auto file = store.QueryOne("SELECT signing_key FROM files WHERE id = ? AND account_uuid = ?",
                                 {file_id, account_uuid});
      if (!file) return Fail(file.error());
      if (!*file) return ItemOutcome{kItemInvalid, 0};
      auto key = json::Unmarshal<crypto::SymmetricKey>((*file)->Text(0));
      if (!key) return Fail(key.error());
      auto want =
          local::FileReferenceForFile(file_id, *key, uuid, static_cast<std::uint32_t>(sent));
      if (!want) return Fail(want.error());
      if (want->Signature.size() != signature.size() ||
          CRYPTO_memcmp(want->Signature.data(), signature.data(), signature.size()) != 0) {
        return ItemOutcome{kItemInvalid, 0};
      }
      file_ids.push_back(file_id);
    }
  }

  const std::uint64_t version = sent + 1;
  OJson header = item;
  const std::string details = item["encDetails"].dump();
  header.erase("encDetails");
  header["itemVersion"] = version;
  header["changerUuid"] = user_uuid;
  if (Status st = store.Exec(
          "INSERT INTO items (vault_uuid, uuid, trashed, item_version, body, enc_details) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (vault_uuid, uuid) DO UPDATE SET "
          "trashed = excluded.trashed, item_version = excluded.item_version, "
          "body = excluded.body, enc_details = excluded.enc_details",
          {vault_uuid, uuid, trashed, static_cast<std::int64_t>(version), header.dump(), details});
      !st) {
    return Fail(st.error());
  }
  if (Status st = store.Exec("DELETE FROM file_refs WHERE vault_uuid = ? AND item_uuid = ?",
                             {vault_uuid, uuid});
      !st) {
    return Fail(st.error());
  }
  for (const std::string& file_id : file_ids) {
    if (Status st = store.Exec(
            "INSERT OR IGNORE INTO file_refs (file_id, vault_uuid, item_uuid) VALUES (?, ?, ?)",
            {file_id, vault_uuid, uuid});
        !st) {
      return Fail(st.error());
    }
  }
  return ItemOutcome{0, version};
}

}  // namespace lmr::devserver
