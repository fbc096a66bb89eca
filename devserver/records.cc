/*
 * Moves the service's records between structs and their tables: each row holds the whole record as
 * JSON in `body`, with the values that queries match on copied into columns beside it. Lookups
 * select `body` and build the record from it, answering none when no row matches. The Save
 * functions insert, or replace the whole `body` under the same key, so a caller must load a
 * record, change it and save it complete. Permission checks run from GroupsOfMember through
 * HeldPermissions to Holds.
 */
#include "records.h"

#include "json/codec.h"

namespace lmr::devserver {

// Only builds the record; nothing is stored until SavePerson. `Auth` and `Verifier` stay empty
// here.
Person NewPerson(std::string account_uuid, std::string uuid, std::string email,
                 std::string first_name, std::string last_name) {
  Person p;
  p.UUID = std::move(uuid);
  p.AccountUUID = std::move(account_uuid);
  p.Email = std::move(email);
  p.FirstName = std::move(first_name);
  p.LastName = std::move(last_name);
  p.State = model::kUserActive;
  p.Type = "R";
  p.Language = "en";
  // One clock reading serves both, so a new person's two times are equal.
  p.CreatedAt = p.UpdatedAt = UtcNow();
  p.AttrVersion = p.KeysetVersion = 1;
  return p;
}

Result<std::optional<Person>> FindPerson(Store& store, const std::string& uuid) {
  return FirstRecord<Person>(store, "SELECT body FROM users WHERE uuid = ?", {uuid});
}

Result<std::optional<Person>> PersonByEmail(Store& store, const std::string& email) {
  return FirstRecord<Person>(store, "SELECT body FROM users WHERE email = ?", {email});
}

// Matching both values in one query gives another account's person the same empty answer as an
// unknown uuid.
Result<std::optional<Person>> PersonInAccount(Store& store, const std::string& uuid,
                                              const std::string& account_uuid) {
  return FirstRecord<Person>(store, "SELECT body FROM users WHERE uuid = ? AND account_uuid = ?",
                             {uuid, account_uuid});
}

// An update leaves the `account_uuid` column as first inserted. PersonInAccount matches that
// column, so a person can't be moved to another account through here.
Status SavePerson(Store& store, const Person& p) {
  return store.Run(
      "INSERT INTO users (uuid, account_uuid, email, body) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (uuid) DO UPDATE SET email = ?3, body = ?4",
      {p.UUID, p.AccountUUID, p.Email, json::Marshal(p)});
}

// `secret` is not among the JSON fields, so only its encoded form `key` is stored and a loaded
// session must have it decoded again.
Status SaveSession(Store& store, const Session& s) {
  return store.Run(
      "INSERT INTO sessions (id, user_uuid, body) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (id) DO UPDATE SET body = ?3",
      {s.id, s.user_uuid, json::Marshal(s)});
}

// Reads the state straight out of the JSON, so the path must keep matching the field name "state"
// in StoredDevice::JsonFields.
Result<std::optional<std::string>> DeviceState(Store& store, const std::string& user_uuid,
                                               const std::string& device_uuid) {
  return store.QueryText(
      "SELECT json_extract(body, '$.state') FROM devices WHERE user_uuid = ? AND uuid = ?",
      {user_uuid, device_uuid});
}

Status SaveDevice(Store& store, const std::string& user_uuid, const device::Device& device) {
  StoredDevice stored;
  // Assigns only the Device part and leaves `State` at its default "active", which is how saving a
  // deleted device revives it.
  static_cast<device::Device&>(stored) = device;
  return store.Run(
      "INSERT INTO devices (user_uuid, uuid, body) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (user_uuid, uuid) DO UPDATE SET body = ?3",
      {user_uuid, device.UUID, json::Marshal(stored)});
}

Result<std::optional<model::Group>> GroupOfAccount(Store& store, const std::string& uuid,
                                                   const std::string& account_uuid) {
  return FirstRecord<model::Group>(
      store, "SELECT body FROM groups_ WHERE uuid = ? AND account_uuid = ?", {uuid, account_uuid});
}

Result<std::vector<model::Group>> GroupsOfMember(Store& store, const std::string& user_uuid) {
  return Records<model::Group>(store,
                               "SELECT g.body FROM groups_ g JOIN active_members m "
                               "ON m.group_uuid = g.uuid WHERE m.user_uuid = ? ORDER BY g.rowid",
                               {user_uuid});
}

// Joins the bits of the groups: 0x2 and 0x8 give 0xA, and no groups give 0. An owners group ends
// the loop at once with every bit set. A failed read is passed on as an error, not as 0.
Result<std::uint64_t> HeldPermissions(Store& store, const std::string& user_uuid) {
  auto groups = GroupsOfMember(store, user_uuid);
  if (!groups) return Fail(groups.error());
  std::uint64_t held = 0;
  for (const model::Group& g : *groups) {
    if (g.Type == model::kGroupTypeOwners) return kAllPermissions;
    held |= g.Permissions;
  }
  return held;
}

bool Holds(std::uint64_t held, std::string_view permission) {
  // An unknown name becomes 0. Without the `bit != 0` test below, `(held & 0) == 0` would grant it
  // to everyone; with it, only kAllPermissions passes. For held 0xA, bit 0x8 passes and 0x4 does
  // not.
  const std::uint64_t bit = model::GroupPermissionBit(permission).value_or(0);
  return held == kAllPermissions || (bit != 0 && (held & bit) == bit);
}

// Has no conflict clause, so unlike the Save functions it does not update a stored group. The
// account goes into the column GroupOfAccount matches.
Status InsertGroup(Store& store, const model::Group& g, const std::string& account_uuid) {
  return store.Run("INSERT INTO groups_ (uuid, account_uuid, body) VALUES (?, ?, ?)",
                   {g.UUID, account_uuid, json::Marshal(g)});
}

model::GroupMembership NewMembership(const std::string& group_uuid, const std::string& user_uuid,
                                     std::string role, model::EncryptedKeySet keyset) {
  model::GroupMembership m;
  m.GroupUUID = group_uuid;
  m.MemberUUID = user_uuid;
  m.CreatedAt = m.UpdatedAt = UtcNow();
  m.State = model::kMembershipActive;
  m.Role = std::move(role);
  m.Keyset = std::move(keyset);
  return m;
}

// A conflict updates the row in place, so it keeps its rowid and its position in MembershipsOf.
Status SaveMembership(Store& store, const model::GroupMembership& m) {
  return store.Run(
      "INSERT INTO group_members (group_uuid, user_uuid, body) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (group_uuid, user_uuid) DO UPDATE SET body = ?3",
      {m.GroupUUID, m.MemberUUID, json::Marshal(m)});
}

Result<bool> HoldsKeySet(Store& store, const std::string& user_uuid, const std::string& kid,
                         bool own_only) {
  // With `own_only` true, ?3 is 1, `?3 = 0` is false and only the person's own key sets count.
  // With false, ?3 is 0 and a group key set carried by an active membership counts too.
  auto found = store.QueryInt(
      "SELECT EXISTS (SELECT 1 FROM keysets WHERE user_uuid = ?1 AND uuid = ?2) OR (?3 = 0 AND "
      "EXISTS (SELECT 1 FROM active_members WHERE user_uuid = ?1 "
      "AND json_extract(body, '$.keyset.uuid') = ?2))",
      {user_uuid, kid, std::int64_t{own_only}});
  if (!found) return Fail(found.error());
  return *found != 0;
}

// Reads `group_members`, not `active_members` as GroupsOfMember does, so callers must check each
// membership's state.
Result<std::vector<model::GroupMembership>> MembershipsOf(Store& store,
                                                          const std::string& user_uuid) {
  return Records<model::GroupMembership>(
      store, "SELECT body FROM group_members WHERE user_uuid = ? ORDER BY rowid", {user_uuid});
}

// Gives only the access recorded for this very accessor; what a person reaches through groups
// takes a call for each group.
Result<std::vector<model::VaultAccess>> AccessOf(Store& store, const std::string& type,
                                                 const std::string& uuid) {
  return Records<model::VaultAccess>(
      store,
      "SELECT body FROM vault_access WHERE accessor_type = ? AND accessor_uuid = ? ORDER BY rowid",
      {type, uuid});
}

// Not limited to an account; the caller has to compare `AccountUUID` where that matters.
Result<std::optional<StoredVault>> FindVault(Store& store, const std::string& uuid) {
  return FirstRecord<StoredVault>(store, "SELECT body FROM vaults WHERE uuid = ?", {uuid});
}

Status SaveVault(Store& store, const StoredVault& v) {
  return store.Run(
      "INSERT INTO vaults (uuid, account_uuid, body) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (uuid) DO UPDATE SET body = ?3",
      {v.UUID, v.AccountUUID, json::Marshal(v)});
}

// Writes the access row alone. The vault's `AccessVersion` lives in its own record and changes
// only through SaveVault.
Status SaveAccess(Store& store, const model::VaultAccess& a) {
  return store.Run(
      "INSERT INTO vault_access (vault_uuid, accessor_type, accessor_uuid, body) "
      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (vault_uuid, accessor_type, accessor_uuid) DO UPDATE "
      "SET body = ?4",
      {a.VaultUUID, a.AccessorType, a.AccessorUUID, json::Marshal(a)});
}

}  // namespace lmr::devserver

// Each line pairs with an LMR_JSON_CODEC line in the header, so a new stored record needs both.
// Totp and TotpGuard have none, being written as parts of Person.
LMR_JSON_CODEC_DEFINE(lmr::devserver::Person);
LMR_JSON_CODEC_DEFINE(lmr::devserver::StoredVault);
LMR_JSON_CODEC_DEFINE(lmr::devserver::StoredDevice);
LMR_JSON_CODEC_DEFINE(lmr::devserver::Session);
LMR_JSON_CODEC_DEFINE(lmr::devserver::Provision);
LMR_JSON_CODEC_DEFINE(lmr::devserver::StoredFile);
LMR_JSON_CODEC_DEFINE(lmr::devserver::LogEntry);
LMR_JSON_CODEC_DEFINE(lmr::devserver::LookupAnswer);
LMR_JSON_CODEC_DEFINE(lmr::devserver::TotpLockout);
LMR_JSON_CODEC_DEFINE(lmr::devserver::UpdateAnswer);
LMR_JSON_CODEC_DEFINE(lmr::devserver::DuoScript);
