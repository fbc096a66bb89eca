#include "db/groups.h"

#include "ids.h"
#include "json/json.h"

namespace lmr::devserver::db {

model::GroupMembership MembershipRecord(const MemberRow& row) {
  model::GroupMembership m;
  m.GroupUUID = row.group_uuid;
  m.MemberUUID = row.user_uuid;
  // The row holds a single time, so both fields of the record get it.
  m.CreatedAt = m.UpdatedAt = TimeOf(row.created_at);
  m.State = row.state;
  m.Role = row.role;
  (void)json::UnmarshalInto(row.keyset, m.Keyset);
  return m;
}

Result<std::vector<model::Group>> GroupsOfMember(Store& store, const std::string& user_uuid) {
  // Only state 'A' counts here, unlike in MembershipsOf and IsMember, which take a membership in
  // any state.
  auto bodies = store.QueryTexts(
      "SELECT g.body FROM groups_ g JOIN group_members m ON m.group_uuid = g.uuid "
      "WHERE m.user_uuid = ? AND m.state = 'A' ORDER BY g.rowid",
      {user_uuid});
  if (!bodies) return Fail(bodies.error());
  std::vector<model::Group> out;
  for (const std::string& body : *bodies) {
    auto group = json::Unmarshal<model::Group>(body);
    if (group) out.push_back(std::move(*group));
  }
  return out;
}

Result<std::optional<GroupRow>> GroupOfAccount(Store& store, const std::string& uuid,
                                               const std::string& account_uuid) {
  // With both conditions in the query, a group of another account looks the same as one that does
  // not exist.
  return SelectOne<GroupRow>(store, "WHERE uuid = ? AND account_uuid = ?", {uuid, account_uuid});
}

Result<bool> GroupExists(Store& store, const std::string& uuid) {
  // This asks across all accounts, unlike GroupOfAccount.
  return store.Exists("SELECT 1 FROM groups_ WHERE uuid = ?", {uuid});
}

Result<std::vector<GroupRow>> GroupsOfAccount(Store& store, const std::string& account_uuid) {
  return SelectAll<GroupRow>(store, "WHERE account_uuid = ? ORDER BY rowid", {account_uuid});
}

Result<std::optional<GroupRow>> GroupOfType(Store& store, const std::string& account_uuid,
                                            const std::string& type) {
  // The type has no column of its own and is read from the body; the order by rowid settles which
  // group is taken when several share the type.
  return SelectOne<GroupRow>(
      store, "WHERE account_uuid = ? AND json_extract(body, '$.type') = ? ORDER BY rowid",
      {account_uuid, type});
}

Status InsertGroup(Store& store, const GroupRow& row) { return InsertRow(store, row); }

Status SetGroupBody(Store& store, const std::string& uuid, const std::string& body) {
  // The whole body is overwritten, its public key included, so the caller must pass the complete
  // record.
  return store.Exec("UPDATE groups_ SET body = ? WHERE uuid = ?", {body, uuid});
}

Result<bool> SetGroupPubKeyNumbers(Store& store, const std::string& uuid, const std::string& e,
                                   const std::string& n) {
  auto changed = store.ExecChanges(
      "UPDATE groups_ SET body = json_set(body, "
      "'$.pubKey.e', iif(?1 = '', json_extract(body, '$.pubKey.e'), ?1), "
      "'$.pubKey.n', iif(?2 = '', json_extract(body, '$.pubKey.n'), ?2)) "
      "WHERE uuid = ?3 AND json_type(body, '$.pubKey') = 'object'",
      {e, n, uuid});
  if (!changed) return Fail(changed.error());
  return *changed > 0;
}

Status DeleteGroup(Store& store, const std::string& uuid) {
  // Every statement takes the same uuid as its one parameter. The group's own row goes last, after
  // the rows that point to it.
  for (const char* sql :
       {"DELETE FROM group_members WHERE group_uuid = ?",
        "DELETE FROM vault_access WHERE accessor_type = 'group' AND accessor_uuid = ?",
        "DELETE FROM groups_ WHERE uuid = ?"}) {
    if (Status st = store.Exec(sql, {uuid}); !st) return st;
  }
  return {};
}

Result<std::vector<MemberRow>> MembersOfGroup(Store& store, const std::string& group_uuid) {
  return SelectAll<MemberRow>(store, "WHERE group_uuid = ? ORDER BY rowid", {group_uuid});
}

Result<std::vector<MemberRow>> MembershipsOf(Store& store, const std::string& user_uuid) {
  return SelectAll<MemberRow>(store, "WHERE user_uuid = ? ORDER BY rowid", {user_uuid});
}

Result<bool> IsMember(Store& store, const std::string& group_uuid, const std::string& user_uuid) {
  return store.Exists("SELECT 1 FROM group_members WHERE group_uuid = ? AND user_uuid = ?",
                      {group_uuid, user_uuid});
}

Result<std::optional<std::string>> ActiveRole(Store& store, const std::string& group_uuid,
                                              const std::string& user_uuid) {
  return store.QueryText(
      "SELECT role FROM group_members WHERE group_uuid = ? AND user_uuid = ? AND state = 'A'",
      {group_uuid, user_uuid});
}

Status InsertMember(Store& store, const MemberRow& row) { return InsertRow(store, row); }

Result<bool> RemoveMember(Store& store, const std::string& group_uuid,
                          const std::string& user_uuid) {
  auto removed = store.ExecChanges(
      "DELETE FROM group_members WHERE group_uuid = ? AND user_uuid = ?", {group_uuid, user_uuid});
  if (!removed) return Fail(removed.error());
  return *removed > 0;
}

Result<bool> SetMemberKeySet(Store& store, const std::string& group_uuid,
                             const std::string& user_uuid, const std::string& keyset) {
  // Only this member's copy changes. SQLite counts matched rows, so storing an identical key set
  // still answers true.
  auto changed = store.ExecChanges(
      "UPDATE group_members SET keyset = ? WHERE group_uuid = ? AND user_uuid = ?",
      {keyset, group_uuid, user_uuid});
  if (!changed) return Fail(changed.error());
  return *changed > 0;
}

}  // namespace lmr::devserver::db
