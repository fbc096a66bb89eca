#include "db/users.h"

#include "ids.h"
#include "json/json.h"

namespace lmr::devserver::db {

// The SRP values and second factors stay behind in the row; pub_key is parsed from its JSON text
// into the record's key.
model::User UserRecord(const UserRow& row) {
  model::User u;
  u.UUID = row.uuid;
  u.CreatedAt = TimeOf(row.created_at);
  // The row has no update time of its own, so the creation time serves for both.
  u.UpdatedAt = u.CreatedAt;
  u.Email = row.email;
  u.FirstName = row.first_name;
  u.LastName = row.last_name;
  u.AttrVersion = static_cast<std::uint32_t>(row.attr_version);
  u.KeysetVersion = static_cast<std::uint32_t>(row.keyset_version);
  u.State = row.state;
  u.Type = row.type;
  u.Language = row.language;
  u.AccountKeyFormat = row.account_key_format;
  u.AccountKeyUUID = row.account_key_uuid;
  (void)json::UnmarshalInto(row.pub_key, u.PubKey);
  return u;
}

Result<std::optional<UserRow>> FindUser(Store& store, const std::string& uuid) {
  return SelectOne<UserRow>(store, "WHERE uuid = ?", {uuid});
}

Result<std::optional<UserRow>> UserByEmail(Store& store, const std::string& email) {
  return SelectOne<UserRow>(store, "WHERE email = ?", {email});
}

Result<std::optional<UserRow>> UserInAccount(Store& store, const std::string& uuid,
                                             const std::string& account_uuid) {
  return SelectOne<UserRow>(store, "WHERE uuid = ? AND account_uuid = ?", {uuid, account_uuid});
}

Result<std::vector<UserRow>> UsersOfAccount(Store& store, const std::string& account_uuid) {
  // The uuid breaks ties between people created at the same time, which keeps the order fixed.
  return SelectAll<UserRow>(store, "WHERE account_uuid = ? ORDER BY created_at, uuid",
                            {account_uuid});
}

Result<std::vector<UserRow>> FilterUsers(Store& store, const std::string& account_uuid,
                                         const UserFilter& filter) {
  // Numbered parameters let one bound value be used twice. With state "A" and the other fields
  // empty, ?3 = '' and ?4 = '' hold for every row, so only the state is compared.
  return SelectAll<UserRow>(
      store,
      "WHERE account_uuid = ?1 AND (?2 = '' OR state = ?2) AND (?3 = '' OR type = ?3) AND "
      "(?4 = '' OR email = ?4) ORDER BY rowid",
      {account_uuid, filter.state, filter.type, filter.email});
}

Result<std::optional<std::string>> AccountOfUser(Store& store, const std::string& uuid) {
  return store.QueryText("SELECT account_uuid FROM users WHERE uuid = ?", {uuid});
}

Status InsertUser(Store& store, const UserRow& row) { return InsertRow(store, row); }

Status SetUserState(Store& store, const std::string& uuid, const std::string& state) {
  return store.Exec("UPDATE users SET state = ? WHERE uuid = ?", {state, uuid});
}

Result<bool> SetUserPubKeyNumbers(Store& store, const std::string& uuid, const std::string& e,
                                  const std::string& n) {
  auto changed = store.ExecChanges(
      "UPDATE users SET pub_key = json_set(pub_key, "
      "'$.e', iif(?1 = '', json_extract(pub_key, '$.e'), ?1), "
      "'$.n', iif(?2 = '', json_extract(pub_key, '$.n'), ?2)) WHERE uuid = ?3",
      {e, n, uuid});
  if (!changed) return Fail(changed.error());
  return *changed > 0;
}

Status RenameUser(Store& store, const std::string& uuid, const std::string& first_name,
                  const std::string& last_name) {
  return store.Exec(
      "UPDATE users SET first_name = ?, last_name = ?, attr_version = attr_version + 1 "
      "WHERE uuid = ?",
      {first_name, last_name, uuid});
}

Status SetAcceptedCredentials(Store& store, const std::string& uuid, const UserRow& row) {
  // The person is chosen by the uuid argument; the uuid, names and counters inside `row` are
  // ignored.
  return store.Exec(
      "UPDATE users SET account_key_format = ?, account_key_uuid = ?, srp_method = ?, "
      "srp_alg = ?, srp_iterations = ?, srp_salt = ?, srp_verifier = ?, pub_key = ?, "
      "language = ?, state = ?, keyset_version = keyset_version + 1 WHERE uuid = ?",
      {row.account_key_format, row.account_key_uuid, row.srp_method, row.srp_alg,
       row.srp_iterations, row.srp_salt, row.srp_verifier, row.pub_key, row.language, row.state,
       uuid});
}

Result<std::int64_t> SetSecondFactors(Store& store, const std::string& email,
                                      const std::optional<std::string>& totp_secret,
                                      std::int64_t totp_digits,
                                      const std::optional<std::string>& duo_script) {
  // All three columns are written each time, so a caller changing one factor must pass the current
  // values of the others.
  return store.ExecChanges(
      "UPDATE users SET totp_secret = ?, totp_digits = ?, duo_script = ? WHERE email = ?",
      {detail::ColumnValue(totp_secret), totp_digits, detail::ColumnValue(duo_script), email});
}

Status DeleteUser(Store& store, const std::string& uuid) {
  for (const char* sql :
       {"DELETE FROM sessions WHERE user_uuid = ?", "DELETE FROM devices WHERE user_uuid = ?",
        "DELETE FROM keysets WHERE user_uuid = ?", "DELETE FROM group_members WHERE user_uuid = ?",
        "DELETE FROM vault_access WHERE accessor_type = 'user' AND accessor_uuid = ?",
        "DELETE FROM travel_mode WHERE user_uuid = ?", "DELETE FROM totp_guard WHERE user_uuid = ?",
        "DELETE FROM users WHERE uuid = ?"}) {
    if (Status st = store.Exec(sql, {uuid}); !st) return st;
  }
  return {};
}

}  // namespace lmr::devserver::db
