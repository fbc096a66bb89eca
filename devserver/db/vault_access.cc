/*
 * Finds and changes the records that give people and groups access to vaults. FindAccess and
 * SetAccess match the accessor's uuid whatever its type, while the functions with User in their
 * name also require accessor_type 'user' and so leave group records alone. Only AccessReaching
 * follows group memberships; the other lookups see just the records made out directly to the
 * accessor.
 */
#include "db/vault_access.h"

namespace lmr::devserver::db {

Result<std::vector<AccessRow>> AccessReaching(Store& store, const std::string& vault_uuid,
                                              const std::string& user_uuid) {
  // Descending order puts 'user' before 'group', so the person's own record leads. Memberships in
  // a state other than 'A' open nothing.
  return SelectAll<AccessRow>(
      store,
      "WHERE vault_uuid = ?1 AND ((accessor_type = 'user' AND accessor_uuid = ?2) OR "
      "(accessor_type = 'group' AND accessor_uuid IN "
      "(SELECT group_uuid FROM group_members WHERE user_uuid = ?2 AND state = 'A'))) "
      "ORDER BY accessor_type DESC, rowid",
      {vault_uuid, user_uuid});
}

Result<std::vector<AccessRow>> AccessOf(Store& store, const std::string& accessor_type,
                                        const std::string& accessor_uuid) {
  return SelectAll<AccessRow>(store,
                              "WHERE accessor_type = ? AND accessor_uuid = ? ORDER BY rowid",
                              {accessor_type, accessor_uuid});
}

Result<std::optional<AccessRow>> FindAccess(Store& store, const std::string& vault_uuid,
                                            const std::string& accessor_uuid) {
  return SelectOne<AccessRow>(store, "WHERE vault_uuid = ? AND accessor_uuid = ?",
                              {vault_uuid, accessor_uuid});
}

Result<std::optional<AccessRow>> FindUserAccess(Store& store, const std::string& vault_uuid,
                                                const std::string& user_uuid) {
  return SelectOne<AccessRow>(
      store, "WHERE vault_uuid = ? AND accessor_type = 'user' AND accessor_uuid = ?",
      {vault_uuid, user_uuid});
}

Status PutAccess(Store& store, const AccessRow& row) {
  // REPLACE deletes the conflicting row and inserts a new one, so a replaced record moves to the
  // end of the rowid order that AccessOf uses. SetAccess updates in place and keeps the position.
  return store.Exec(
      "INSERT OR REPLACE INTO vault_access (vault_uuid, accessor_type, accessor_uuid, acl, body) "
      "VALUES (?, ?, ?, ?, ?)",
      {row.vault_uuid, row.accessor_type, row.accessor_uuid, row.acl, row.body});
}

Result<bool> AddAccess(Store& store, const AccessRow& row) {
  // DO NOTHING turns a duplicate into a success with zero changed rows, and the existing acl and
  // body stay as they were.
  auto added = store.ExecChanges(
      "INSERT INTO vault_access (vault_uuid, accessor_type, accessor_uuid, acl, body) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
      {row.vault_uuid, row.accessor_type, row.accessor_uuid, row.acl, row.body});
  if (!added) return Fail(added.error());
  return *added > 0;
}

Status SetAccess(Store& store, const std::string& vault_uuid, const std::string& accessor_uuid,
                 std::int64_t acl, const std::string& body) {
  // Matching no row is still a success, so this does not tell the caller that a record is absent.
  return store.Exec(
      "UPDATE vault_access SET acl = ?, body = ? WHERE vault_uuid = ? AND accessor_uuid = ?",
      {acl, body, vault_uuid, accessor_uuid});
}

Status SetUserAccessBody(Store& store, const std::string& vault_uuid,
                         const std::string& user_uuid, const std::string& body) {
  // The acl keeps its value here, unlike in SetAccess.
  return store.Exec(
      "UPDATE vault_access SET body = ? WHERE vault_uuid = ? AND accessor_type = 'user' "
      "AND accessor_uuid = ?",
      {body, vault_uuid, user_uuid});
}

Result<bool> RemoveUserAccess(Store& store, const std::string& vault_uuid,
                              const std::string& user_uuid) {
  // Group records are left in place, so the person may still reach the vault through a group.
  auto removed = store.ExecChanges(
      "DELETE FROM vault_access WHERE vault_uuid = ? AND accessor_type = 'user' AND "
      "accessor_uuid = ?",
      {vault_uuid, user_uuid});
  if (!removed) return Fail(removed.error());
  return *removed > 0;
}

}  // namespace lmr::devserver::db
