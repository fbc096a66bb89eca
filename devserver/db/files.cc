/*
 * Keeps uploaded files and the record of which items refer to them. A file row names its account,
 * while its links to vaults and items live apart in file_refs, so a lookup can go by ownership or
 * by reference. Rewriting an item's references clears the old set before adding the new one.
 */
#include "db/files.h"

namespace lmr::devserver::db {

Status InsertFile(Store& store, const FileRow& row) { return InsertRow(store, row); }

Result<std::optional<FileRow>> FindFile(Store& store, const std::string& id) {
  return SelectOne<FileRow>(store, "WHERE id = ?", {id});
}

Result<std::optional<FileRow>> FileOfAccount(Store& store, const std::string& id,
                                             const std::string& account_uuid) {
  return SelectOne<FileRow>(store, "WHERE id = ? AND account_uuid = ?", {id, account_uuid});
}

Result<std::optional<std::string>> FileDataOfItem(Store& store, const std::string& id,
                                                  const std::string& vault_uuid,
                                                  const std::string& item_uuid) {
  // The query starts from file_refs, so a stored file that this item does not refer to gives no
  // row, just as an unknown id does.
  return store.QueryText(
      "SELECT f.data FROM file_refs r JOIN files f ON f.id = r.file_id "
      "WHERE r.file_id = ? AND r.vault_uuid = ? AND r.item_uuid = ?",
      {id, vault_uuid, item_uuid});
}

Status SetFileData(Store& store, const std::string& id, const std::string& data,
                   std::int64_t size) {
  // The size is stored as passed, not worked out from the data; one statement sets both, so they
  // change together.
  return store.Exec("UPDATE files SET data = ?, size = ? WHERE id = ?", {data, size, id});
}

Result<std::vector<std::string>> VaultsReferringTo(Store& store, const std::string& id) {
  // Three items of one vault may refer to the file; DISTINCT still names that vault once.
  return store.QueryTexts("SELECT DISTINCT vault_uuid FROM file_refs WHERE file_id = ?", {id});
}

Status SetFileRefs(Store& store, const std::string& vault_uuid, const std::string& item_uuid,
                   const std::vector<std::string>& file_ids) {
  // The old references go first, so an empty file_ids leaves the item with none.
  if (Status st = store.Exec("DELETE FROM file_refs WHERE vault_uuid = ? AND item_uuid = ?",
                             {vault_uuid, item_uuid});
      !st) {
    return st;
  }
  for (const std::string& file_id : file_ids) {
    if (Status st = store.Exec(
            "INSERT OR IGNORE INTO file_refs (file_id, vault_uuid, item_uuid) VALUES (?, ?, ?)",
            {file_id, vault_uuid, item_uuid});
        !st) {
      return st;
    }
  }
  return {};
}

}  // namespace lmr::devserver::db
