/*
 * Reads and writes vault rows, and answers questions that cross into access records, group
 * memberships and items. Content, access and attributes each have a version counter, raised by its
 * own function together with updated_at. The functions on vault_access issue no statement against
 * this table, so raising access_version is a separate call.
 */
#include "db/vaults.h"

#include "ids.h"

namespace lmr::devserver::db {

Result<std::optional<VaultRow>> FindVault(Store& store, const std::string& uuid) {
  return SelectOne<VaultRow>(store, "WHERE uuid = ?", {uuid});
}

Result<bool> VaultExists(Store& store, const std::string& uuid) {
  return store.Exists("SELECT 1 FROM vaults WHERE uuid = ?", {uuid});
}

Result<std::vector<VaultRow>> VaultsOfAccount(Store& store, const std::string& account_uuid) {
  return SelectAll<VaultRow>(store, "WHERE account_uuid = ? ORDER BY rowid", {account_uuid});
}

Result<std::vector<std::string>> VaultsReaching(Store& store, const std::string& user_uuid) {
  // EXISTS lists a vault once even if the person reaches it both directly and through two groups;
  // a plain join would repeat it.
  return store.QueryTexts(
      "SELECT v.uuid FROM vaults v WHERE EXISTS (SELECT 1 FROM vault_access x WHERE "
      "x.vault_uuid = v.uuid AND ((x.accessor_type = 'user' AND x.accessor_uuid = ?1) OR "
      "(x.accessor_type = 'group' AND x.accessor_uuid IN "
      "(SELECT group_uuid FROM group_members WHERE user_uuid = ?1 AND state = 'A')))) "
      "ORDER BY v.rowid",
      {user_uuid});
}

Result<std::int64_t> ActiveItemCount(Store& store, const std::string& uuid) {
  // A vault that does not exist counts as 0, not as an error.
  return store.QueryInt("SELECT COUNT(*) FROM items WHERE vault_uuid = ? AND trashed <> 'Y'",
                        {uuid});
}

Status InsertVault(Store& store, const VaultRow& row) { return InsertRow(store, row); }

Status DeleteVault(Store& store, const std::string& uuid) {
  // Dependent rows go first and the vault last, so after a failure partway FindVault still finds
  // it and the deletion can be repeated.
  for (const char* sql :
       {"DELETE FROM file_refs WHERE vault_uuid = ?", "DELETE FROM items WHERE vault_uuid = ?",
        "DELETE FROM vault_access WHERE vault_uuid = ?", "DELETE FROM vaults WHERE uuid = ?"}) {
    if (Status st = store.Exec(sql, {uuid}); !st) return st;
  }
  return {};
}

Status BumpContentVersion(Store& store, const std::string& uuid) {
  // Adding inside the statement raises the counter without reading it first.
  return store.Exec(
      "UPDATE vaults SET content_version = content_version + 1, updated_at = ? WHERE uuid = ?",
      {NowText(), uuid});
}

Status BumpAccessVersion(Store& store, const std::string& uuid) {
  return store.Exec(
      "UPDATE vaults SET access_version = access_version + 1, updated_at = ? WHERE uuid = ?",
      {NowText(), uuid});
}

Status SetVaultRecord(Store& store, const std::string& uuid, const std::string& type,
                      const std::string& body) {
  return store.Exec(
      "UPDATE vaults SET type = ?, body = ?, attr_version = attr_version + 1, updated_at = ? "
      "WHERE uuid = ?",
      {type, body, NowText(), uuid});
}

}  // namespace lmr::devserver::db
