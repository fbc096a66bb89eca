/*
 * Reads and writes vault items, which are known by vault and uuid together. Listings follow rowid,
 * and saving updates an existing row in place so that its position holds. Trashed items stay in
 * the table until the trash is emptied, which also clears their file references.
 */
#include "db/items.h"

namespace lmr::devserver::db {

Result<std::vector<ItemRow>> ItemsOfVault(Store& store, const std::string& vault_uuid) {
  return SelectAll<ItemRow>(store, "WHERE vault_uuid = ? ORDER BY rowid", {vault_uuid});
}

Result<std::vector<ItemRow>> ItemsOfAccount(Store& store, const std::string& account_uuid) {
  // An item row names only its vault, so the account is matched through vaults; items of different
  // vaults come out mixed, by rowid.
  return SelectAll<ItemRow>(
      store,
      "WHERE vault_uuid IN (SELECT uuid FROM vaults WHERE account_uuid = ?) ORDER BY rowid",
      {account_uuid});
}

Result<std::optional<ItemRow>> FindItem(Store& store, const std::string& vault_uuid,
                                        const std::string& uuid) {
  return SelectOne<ItemRow>(store, "WHERE vault_uuid = ? AND uuid = ?", {vault_uuid, uuid});
}

Status SaveItem(Store& store, const ItemRow& row) {
  // An update on conflict keeps the row and its rowid, where a delete and insert would move the
  // item to the end of the listings. All other columns are overwritten, so the row must be
  // complete.
  return store.Exec(
      "INSERT INTO items (vault_uuid, uuid, trashed, item_version, body, enc_details) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (vault_uuid, uuid) DO UPDATE SET "
      "trashed = excluded.trashed, item_version = excluded.item_version, "
      "body = excluded.body, enc_details = excluded.enc_details",
      {row.vault_uuid, row.uuid, row.trashed, row.item_version, row.body,
       detail::ColumnValue(row.enc_details)});
}

Result<std::int64_t> EmptyTrash(Store& store, const std::string& vault_uuid) {
  // The references must go first: the subquery finds them through the trashed items and would
  // match nothing once those are deleted.
  if (Status st = store.Exec("DELETE FROM file_refs WHERE vault_uuid = ? AND item_uuid IN "
                             "(SELECT uuid FROM items WHERE vault_uuid = ? AND trashed = 'Y')",
                             {vault_uuid, vault_uuid});
      !st) {
    return Fail(st.error());
  }
  return store.ExecChanges("DELETE FROM items WHERE vault_uuid = ? AND trashed = 'Y'",
                           {vault_uuid});
}

}  // namespace lmr::devserver::db
