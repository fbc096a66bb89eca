// Provisioning: a manager creates a person whose keys exist before the person signs in, the
// person accepts with keys of their own, and the manager hands every vault key and group key
// set over to the person's new public key. The service keeps only what the clients sealed: the
// provisional key set sealed with the provision managers' group key, vault keys and group key
// sets sealed to public keys, and the SRP verifier.
#include <openssl/crypto.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "base64/base64.h"
#include "content.h"
#include "templates.h"
#include "crypto/keyset.h"
#include "crypto/random.h"
#include "events.h"
#include "json/json.h"
#include "fields.h"
#include "service.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// Stands for the new person's uuid in a provisioning request until the person exists.
constexpr const char* kNewUserPlaceholder = "ANEWLYCREATEDTRANSFERUSER2";
// The group permission that lets its members provision people.
constexpr std::uint64_t kProvisionPeople = std::uint64_t{1} << 40;

// States of the user row during a transfer: created or started ("3"), accepted ("4"), done ("A").
constexpr const char* kUserProvisioned = "3";
constexpr const char* kUserAccepted = "4";

// An encrypted key set: its id, its sealer, the sealed keys and the public key.
bool IsKeySet(const OJson* k) {
  return k != nullptr && !Str(*k, "uuid").empty() && !Str(*k, "encryptedBy").empty() &&
         IsPayload(Obj(*k, "encSymKey")) && IsPayload(Obj(*k, "encPriKey")) &&
         Obj(*k, "pubKey") != nullptr && Str(*Obj(*k, "pubKey"), "kid") == Str(*k, "uuid");
}

bool IsHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// An SRP registration: method, algorithm, iterations, salt and verifier.
bool IsAuthRegistration(const OJson* a) {
  if (a == nullptr) return false;
  auto iterations = Unsigned(*a, "iterations");
  return !Str(*a, "method").empty() && !Str(*a, "alg").empty() && iterations && *iterations > 0 &&
         !Str(*a, "salt").empty() && IsHex(Str(*a, "v"));
}

std::string RandomToken() {
  auto bytes = crypto::RandomBytes(32);
  // The random source failing is not something a test service can recover from.
  if (!bytes) std::abort();
  // Hex, not base64url: a token starting with "-" would be read as a flag on the command line.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : *bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The groups of the account that `user_uuid` is an active member of, with their stored bodies.
struct MemberGroup {
  std::string uuid;
  OJson body;
};

Result<std::vector<MemberGroup>> GroupsOf(Store& store, const std::string& user_uuid) {
  auto rows = store.Query(
      "SELECT g.uuid, g.body FROM groups_ g JOIN group_members m ON m.group_uuid = g.uuid "
      "WHERE m.user_uuid = ? AND m.state = 'A' ORDER BY g.rowid",
      {user_uuid});
  if (!rows) return Fail(rows.error());
  std::vector<MemberGroup> out;
  for (const Row& r : *rows) {
    OJson body = OJson::parse(r.Text(1), nullptr, false);
    if (body.is_object()) out.push_back({r.Text(0), std::move(body)});
  }
  return out;
}

// The groups through which the caller may provision people: those with the ProvisionPeople
// permission, and the owners group.
Result<std::vector<MemberGroup>> ProvisioningGroups(Store& store, const std::string& user_uuid) {
  auto groups = GroupsOf(store, user_uuid);
  if (!groups) return Fail(groups.error());
  std::vector<MemberGroup> out;
  for (MemberGroup& g : *groups) {
    auto perms = Unsigned(g.body, "permissions");
    if ((perms && (*perms & kProvisionPeople) != 0) || Str(g.body, "type") == "O") {
      out.push_back(std::move(g));
    }
  }
  return out;
}

// A provisioning of the caller's account, with the caller's right to act on it.
struct Provision {
  std::string user_uuid;
  std::string account_uuid;
  std::string state;
  std::string escrow;
  std::string provisional_kid;
  std::string vault_uuid;
  std::string token;
};

Result<std::optional<Provision>> LoadProvision(Store& store, const std::string& user_uuid) {
  auto row = store.QueryOne(
      "SELECT user_uuid, account_uuid, state, escrow, provisional_kid, vault_uuid, token "
      "FROM provisions WHERE user_uuid = ?",
      {user_uuid});
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<Provision>();
  const Row& r = **row;
  return std::optional<Provision>(Provision{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4),
                                            r.Text(5), r.Text(6)});
}

// The user record as the people endpoints write it.
Result<std::string> UserRecordJson(Store& store, const std::string& user_uuid) {
  auto row = store.QueryOne(
      "SELECT uuid, created_at, email, first_name, last_name, attr_version, keyset_version, "
      "state, type, language, account_key_format, account_key_uuid, pub_key FROM users "
      "WHERE uuid = ?",
      {user_uuid});
  if (!row) return Fail(row.error());
  if (!*row) return Fail("no user " + user_uuid);
  const Row& r = **row;
  OJson pub = OJson::parse(r.Text(12), nullptr, false);
  OJson u = {{"uuid", r.Text(0)},
             {"createdAt", r.Text(1)},
             {"updatedAt", r.Text(1)},
             {"lastAuthAt", "0001-01-01T00:00:00Z"},
             {"email", r.Text(2)},
             {"firstName", r.Text(3)},
             {"lastName", r.Text(4)},
             {"attrVersion", r.Int(5)},
             {"keysetVersion", r.Int(6)},
             {"state", r.Text(7)},
             {"type", r.Text(8)},
             {"avatar", ""},
             {"language", r.Text(9)},
             {"accountKeyFormat", r.Text(10)},
             {"accountKeyUuid", r.Text(11)},
             {"pubKey", pub.is_object() ? pub : OJson::object()}};
  return u.dump();
}

// Runs `body` inside a transaction; its answer is returned, and only a 200 is committed.
template <class F>
Answer InTransaction(Store& store, F body) {
  if (Status st = store.Begin(); !st) return Internal(st.error());
  Answer a;
  try {
    a = body();
  } catch (...) {
    store.Rollback();
    throw;
  }
  if (a.status != 200) {
    store.Rollback();
    return a;
  }
  if (Status st = store.Commit(); !st) return Internal(st.error());
  return a;
}

// The checks every manager-side endpoint makes: the caller provisions in this account, and the
// person named in the path is a provisioning of that account.
Result<std::optional<Answer>> CheckProvisioner(Store& store_, const Call& c, Provision* out) {
  auto groups = ProvisioningGroups(store_, c.session->user_uuid);
  if (!groups) return Fail(groups.error());
  if (groups->empty()) {
    return std::optional<Answer>(NotPermitted());
  }
  if (out == nullptr) return std::optional<Answer>();
  auto account = AccountOf(store_, c.session->user_uuid);
  if (!account) return Fail(account.error());
  auto p = LoadProvision(store_, c.Param(1));
  if (!p) return Fail(p.error());
  if (!*p || (*p)->account_uuid != *account) return std::optional<Answer>(NotFound());
  *out = std::move(**p);
  return std::optional<Answer>();
}

}  // namespace

Answer Service::ProvisionUser(Call& c) {
  auto allowed = CheckProvisioner(store_, c, nullptr);
  if (!allowed) return Internal(allowed.error());
  if (*allowed) return **allowed;
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be a provisioning request");
  const OJson* user = Obj(*in, "user");
  const OJson* keyset = Obj(*in, "keyset");
  const OJson* auth = Obj(*in, "userAuth");
  const OJson* vault = Obj(*in, "vault");
  const OJson* access = Obj(*in, "access");
  if (user == nullptr || Str(*user, "Email").find('@') == std::string::npos) {
    return BadRequest("the user needs an e-mail address");
  }
  if (Str(*user, "AccountKeyFormat").empty() || Str(*user, "AccountKeyUUID").empty()) {
    return BadRequest("the user needs the public parts of a Secret Key");
  }
  if (!IsKeySet(keyset)) return BadRequest("the provisional key set is malformed");
  if (!IsAuthRegistration(auth)) return BadRequest("the user needs an SRP registration");
  if (vault == nullptr || access == nullptr) return BadRequest("a vault and access are needed");

  auto account = AccountOf(store_, c.session->user_uuid);
  if (!account) return Internal(account.error());
  auto groups = ProvisioningGroups(store_, c.session->user_uuid);
  if (!groups) return Internal(groups.error());
  // The provisional key set is held in escrow for the managers: it must be sealed with the key
  // of a provisioning group the caller belongs to, or nobody could ever hand it over.
  const std::string manager_kid = Str(*keyset, "encryptedBy");
  bool escrow_ok = false;
  for (const MemberGroup& g : *groups) {
    escrow_ok = escrow_ok || Str(g.body, "activeKeysetUuid") == manager_kid;
  }
  if (!escrow_ok) {
    return BadRequest("the provisional key set must be sealed with a provision managers' key");
  }
  const std::string provisional_kid = Str(*keyset, "uuid");

  const std::string vault_uuid = Str(*vault, "uuid");
  if (!uuid::IsValidClientUUID(vault_uuid)) return BadRequest("the vault needs a 26-character uuid");
  if (Str(*vault, "type") != "T") return BadRequest("the provisional vault must be of type T");
  if (!IsPayload(Obj(*vault, "encAttrs"))) return BadRequest("the vault needs sealed attributes");
  auto vault_access = List(*vault, "access");
  auto user_vaults = List(*access, "vaults");
  auto user_groups = List(*access, "groups");
  if (!vault_access || !user_vaults || !user_groups) return BadRequest("malformed access lists");

  const std::string email = Str(*user, "Email");
  auto taken = store_.QueryOne("SELECT 1 FROM users WHERE email = ?", {email});
  if (!taken) return Internal(taken.error());
  if (*taken) return Conflict("a person with this e-mail address exists already");
  auto exists = store_.QueryOne("SELECT 1 FROM vaults WHERE uuid = ?", {vault_uuid});
  if (!exists) return Internal(exists.error());
  if (*exists) return Conflict("a vault with this uuid exists already");

  const std::string new_uuid = NewId();
  // The vault's own list names groups; the new person's records name the placeholder.
  std::vector<AccessGrant> grants;
  auto add_grant = [&](OJson entry, bool for_user) -> std::optional<Answer> {
    AccessGrant g;
    g.accessor_type = Str(entry, "accessorType");
    g.accessor_uuid = Str(entry, "accessorUuid");
    auto acl = Unsigned(entry, "acl");
    if (!acl || Str(entry, "encryptedBy").empty() || !IsPayload(Obj(entry, "encVaultKey"))) {
      return BadRequest("an access record needs acl, encryptedBy and encVaultKey");
    }
    if (std::string v = Str(entry, "vaultUuid"); !v.empty() && v != vault_uuid) {
      return BadRequest("an access record names another vault");
    }
    if (for_user) {
      if (g.accessor_type != "user" || g.accessor_uuid != kNewUserPlaceholder ||
          Str(entry, "encryptedBy") != provisional_kid) {
        return BadRequest("the new person's access must be sealed to the provisional key set");
      }
      g.accessor_uuid = new_uuid;
      entry["accessorUuid"] = new_uuid;
    } else {
      if (g.accessor_type != "group") return BadRequest("the vault's own access names groups");
      auto known = AccessorInAccount(store_, *account, g.accessor_type, g.accessor_uuid);
      if (!known) return Internal(known.error());
      if (!*known) return BadRequest("no group " + g.accessor_uuid + " here");
    }
    g.acl = *acl;
    entry["vaultUuid"] = vault_uuid;
    g.body = entry.dump();
    grants.push_back(std::move(g));
    return std::nullopt;
  };
  for (const OJson& e : *vault_access) {
    if (auto bad = add_grant(e, false)) return *bad;
  }
  if (user_vaults->empty()) return BadRequest("the new person needs access to the vault");
  for (const OJson& e : *user_vaults) {
    if (auto bad = add_grant(e, true)) return *bad;
  }
  // Group memberships: the group's key set sealed to the provisional key set, for groups the
  // caller belongs to (nobody else could have sealed it).
  auto mine = GroupsOf(store_, c.session->user_uuid);
  if (!mine) return Internal(mine.error());
  for (const OJson& m : *user_groups) {
    const std::string group = Str(m, "groupUuid");
    bool member = false;
    for (const MemberGroup& g : *mine) member = member || g.uuid == group;
    if (!member || Str(m, "memberUuid") != kNewUserPlaceholder ||
        !IsKeySet(Obj(m, "keyset")) || Str(*Obj(m, "keyset"), "encryptedBy") != provisional_kid) {
      return BadRequest("a membership must be of a group of yours, sealed to the provisional key");
    }
  }

  OJson record = *vault;
  for (const char* key : {"access", "combinedAccess", "activities"}) record.erase(key);
  NewVault v{vault_uuid, *account, "T", record.dump(), 1};
  const std::string now = NowText();
  return InTransaction(store_, [&]() -> Answer {
    if (Status st = store_.Exec(
            "INSERT INTO users (uuid, account_uuid, email, first_name, last_name, state, "
            "language, created_at, account_key_format, account_key_uuid, srp_method, srp_alg, "
            "srp_iterations, srp_salt, srp_verifier, pub_key) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {new_uuid, *account, email, Str(*user, "FirstName"), Str(*user, "LastName"),
             std::string(kUserProvisioned), Str(*user, "Language"), now,
             Str(*user, "AccountKeyFormat"), Str(*user, "AccountKeyUUID"), Str(*auth, "method"),
             Str(*auth, "alg"), static_cast<std::int64_t>(*Unsigned(*auth, "iterations")),
             Str(*auth, "salt"), Str(*auth, "v"), (*keyset)["pubKey"].dump()});
        !st) {
      return Internal(st.error());
    }
    if (Status st = InsertVault(store_, v, grants); !st) return Internal(st.error());
    for (const OJson& m : *user_groups) {
      if (Status st = store_.Exec(
              "INSERT INTO group_members (group_uuid, user_uuid, state, role, keyset, created_at) "
              "VALUES (?, ?, 'A', ?, ?, ?)",
              {Str(m, "groupUuid"), new_uuid, Str(m, "role").empty() ? "R" : Str(m, "role"),
               m["keyset"].dump(), now});
          !st) {
        return Internal(st.error());
      }
    }
    if (Status st = store_.Exec(
            "INSERT INTO provisions (user_uuid, account_uuid, created_by, state, escrow, "
            "provisional_kid, vault_uuid, created_at) VALUES (?, ?, ?, 'created', ?, ?, ?, ?)",
            {new_uuid, *account, c.session->user_uuid, keyset->dump(), provisional_kid,
             vault_uuid, now});
        !st) {
      return Internal(st.error());
    }
    if (Status st = LogEvent(store_, c, events::kCreate, events::kUser, new_uuid); !st) {
      return Internal(st.error());
    }
    auto answer = UserRecordJson(store_, new_uuid);
    if (!answer) return Internal(answer.error());
    return Answer{200, *answer};
  });
}

Answer Service::StartTransfer(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  // Starting again sends a fresh invitation; the earlier one stops working.
  if (p.state != "created" && p.state != "started") {
    return Conflict("the transfer of this person has moved on already");
  }
  if (Status st = store_.Exec(
          "UPDATE provisions SET state = 'started', token = ? WHERE user_uuid = ?",
          {RandomToken(), p.user_uuid});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, "{}"};
}

Answer Service::AcceptTransfer(Call& c) {
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be an acceptance");
  auto p = LoadProvision(store_, Str(*in, "uuid"));
  if (!p) return Internal(p.error());
  // One answer for an unknown person, a wrong token and a used one: an invitation either
  // works or it does not.
  if (!*p || (*p)->state != "started" || (*p)->token.empty() ||
      !SameText((*p)->token, Str(*in, "token"))) {
    return Forbidden("The invitation is not valid.");
  }
  const OJson* keyset = Obj(*in, "keyset");
  const OJson* auth = Obj(*in, "userAuth");
  if (!IsKeySet(keyset) || Str(*keyset, "encryptedBy") != "mp") {
    return BadRequest("the key set must be sealed with the master unlock key");
  }
  const OJson* sym = Obj(*keyset, "encSymKey");
  if (Str(*sym, "alg").empty() || Str(*sym, "p2s").empty() || Unsigned(*sym, "p2c").value_or(0) == 0)
    return BadRequest("the key set needs its key derivation parameters");
  if (!IsAuthRegistration(auth)) return BadRequest("an SRP registration is needed");
  if (Str(*in, "accountKeyFormat").empty() || Str(*in, "accountKeyUuid").empty()) {
    return BadRequest("the public parts of the Secret Key are needed");
  }
  const std::string user_uuid = (*p)->user_uuid;
  const OJson* device = Obj(*in, "device");
  return InTransaction(store_, [&]() -> Answer {
    if (Status st = store_.Exec(
            "UPDATE users SET account_key_format = ?, account_key_uuid = ?, srp_method = ?, "
            "srp_alg = ?, srp_iterations = ?, srp_salt = ?, srp_verifier = ?, pub_key = ?, "
            "language = ?, state = ?, keyset_version = keyset_version + 1 WHERE uuid = ?",
            {Str(*in, "accountKeyFormat"), Str(*in, "accountKeyUuid"), Str(*auth, "method"),
             Str(*auth, "alg"), static_cast<std::int64_t>(*Unsigned(*auth, "iterations")),
             Str(*auth, "salt"), Str(*auth, "v"), (*keyset)["pubKey"].dump(),
             Str(*in, "language").empty() ? "en" : Str(*in, "language"),
             std::string(kUserAccepted), user_uuid});
        !st) {
      return Internal(st.error());
    }
    if (Status st = store_.Exec("DELETE FROM keysets WHERE user_uuid = ?", {user_uuid}); !st) {
      return Internal(st.error());
    }
    if (Status st =
            store_.Exec("INSERT INTO keysets (uuid, user_uuid, seq, body) VALUES (?, ?, 1, ?)",
                        {Str(*keyset, "uuid"), user_uuid, keyset->dump()});
        !st) {
      return Internal(st.error());
    }
    if (device != nullptr && uuid::IsValidClientUUID(Str(*device, "uuid"))) {
      if (Status st = store_.Exec(
              "INSERT INTO devices (user_uuid, uuid, state, body, updated_at) VALUES "
              "(?, ?, 'active', ?, ?) ON CONFLICT (user_uuid, uuid) DO UPDATE SET "
              "state = 'active', body = excluded.body, updated_at = excluded.updated_at",
              {user_uuid, Str(*device, "uuid"), device->dump(), NowText()});
          !st) {
        return Internal(st.error());
      }
    }
    if (Status st = store_.Exec(
            "UPDATE provisions SET state = 'accepted', token = NULL WHERE user_uuid = ?",
            {user_uuid});
        !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

namespace {

// Everything of the person still sealed to the provisional key set.
struct Sealed {
  OJson vault_keys = OJson::array();
  OJson group_keysets = OJson::array();
};

Result<Sealed> SealedToProvisional(Store& store, const Provision& p) {
  Sealed out;
  auto access = store.Query(
      "SELECT body FROM vault_access WHERE accessor_type = 'user' AND accessor_uuid = ? "
      "ORDER BY rowid",
      {p.user_uuid});
  if (!access) return Fail(access.error());
  for (const Row& r : *access) {
    OJson a = OJson::parse(r.Text(0), nullptr, false);
    if (!a.is_object() || Str(a, "encryptedBy") != p.provisional_kid) continue;
    out.vault_keys.push_back({{"vaultUuid", Str(a, "vaultUuid")},
                              {"vaultKeySN", Unsigned(a, "vaultKeySN").value_or(0)},
                              {"encryptedBy", Str(a, "encryptedBy")},
                              {"encVaultKey", a.value("encVaultKey", OJson::object())}});
  }
  auto members = store.Query(
      "SELECT group_uuid, keyset FROM group_members WHERE user_uuid = ? ORDER BY rowid",
      {p.user_uuid});
  if (!members) return Fail(members.error());
  for (const Row& r : *members) {
    OJson k = OJson::parse(r.Text(1), nullptr, false);
    if (!k.is_object() || Str(k, "encryptedBy") != p.provisional_kid) continue;
    out.group_keysets.push_back({{"groupUuid", r.Text(0)}, {"keyset", k}});
  }
  return out;
}

}  // namespace

Answer Service::TransferableKeys(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  if (p.state != "accepted") return Conflict("the person has not accepted the invitation");
  auto sealed = SealedToProvisional(store_, p);
  if (!sealed) return Internal(sealed.error());
  OJson out = {{"keyset", OJson::parse(p.escrow, nullptr, false)},
               {"vaultKeys", sealed->vault_keys},
               {"groupKeysets", sealed->group_keysets}};
  return Answer{200, out.dump()};
}

Answer Service::TransferPersonalVault(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  auto reach = ReachOf(store_, c.session->user_uuid, p.vault_uuid);
  if (!reach) return Internal(reach.error());
  if (!reach->exists) return NotFound();
  if (!reach->Reached()) return NotPermitted();
  auto rec = VaultRecordFor(store_, c.session->user_uuid, p.vault_uuid, false);
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer Service::CompleteTransfer(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  if (p.state != "accepted") return Conflict("the person has not accepted the invitation");
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be a completion request");
  const OJson* keys = Obj(*in, "provisionedKeys");
  const OJson* vault = Obj(*in, "personalVault");
  if (keys == nullptr || vault == nullptr) return BadRequest("keys and a personal vault needed");
  auto vault_keys = List(*keys, "vaultKeys");
  auto group_keysets = List(*keys, "groupKeysets");
  if (!vault_keys || !group_keysets) return BadRequest("malformed key lists");

  auto pub = store_.QueryOne("SELECT pub_key FROM users WHERE uuid = ?", {p.user_uuid});
  if (!pub) return Internal(pub.error());
  if (!*pub) return NotFound();
  const std::string new_kid = Str(OJson::parse((*pub)->Text(0), nullptr, false), "kid");

  if (Str(*vault, "uuid") != p.vault_uuid || Str(*vault, "type") != "P") {
    return BadRequest("the personal vault must be the provisional vault, of type P");
  }
  auto reach = ReachOf(store_, c.session->user_uuid, p.vault_uuid);
  if (!reach) return Internal(reach.error());
  // The attributes stay sealed with the vault's own key.
  if (!IsPayload(Obj(*vault, "encAttrs"), reach->key_id)) {
    return BadRequest("the personal vault's attributes must be sealed with its key");
  }

  return InTransaction(store_, [&]() -> Answer {
    for (const OJson& k : *vault_keys) {
      const std::string v = Str(k, "vaultUuid");
      auto row = store_.QueryOne(
          "SELECT body FROM vault_access WHERE vault_uuid = ? AND accessor_type = 'user' AND "
          "accessor_uuid = ?",
          {v, p.user_uuid});
      if (!row) return Internal(row.error());
      if (!*row) return BadRequest("the person has no access to vault " + v);
      if (Str(k, "encryptedBy") != new_kid || !IsPayload(Obj(k, "encVaultKey"), new_kid)) {
        return BadRequest("vault keys must be sealed to the person's own public key");
      }
      OJson body = OJson::parse((*row)->Text(0), nullptr, false);
      body["encryptedBy"] = new_kid;
      body["encVaultKey"] = k["encVaultKey"];
      if (Status st = store_.Exec(
              "UPDATE vault_access SET body = ? WHERE vault_uuid = ? AND accessor_type = 'user' "
              "AND accessor_uuid = ?",
              {body.dump(), v, p.user_uuid});
          !st) {
        return Internal(st.error());
      }
    }
    for (const OJson& g : *group_keysets) {
      const OJson* keyset = Obj(g, "keyset");
      if (!IsKeySet(keyset) || Str(*keyset, "encryptedBy") != new_kid) {
        return BadRequest("group key sets must be sealed to the person's own public key");
      }
      if (Status st = store_.Exec(
              "UPDATE group_members SET keyset = ? WHERE group_uuid = ? AND user_uuid = ?",
              {keyset->dump(), Str(g, "groupUuid"), p.user_uuid});
          !st) {
        return Internal(st.error());
      }
      if (store_.Changes() == 0) return BadRequest("the person is not in group " + Str(g, "groupUuid"));
    }
    // A hand-over that leaves a key behind would leave the person with grants they cannot open.
    auto left = SealedToProvisional(store_, p);
    if (!left) return Internal(left.error());
    if (!left->vault_keys.empty() || !left->group_keysets.empty()) {
      return BadRequest("every key sealed to the provisional key set must be handed over");
    }
    OJson record = *vault;
    for (const char* key : {"access", "combinedAccess", "activities"}) record.erase(key);
    if (Status st = store_.Exec(
            "UPDATE vaults SET type = 'P', body = ?, attr_version = attr_version + 1, "
            "updated_at = ? WHERE uuid = ?",
            {record.dump(), NowText(), p.vault_uuid});
        !st) {
      return Internal(st.error());
    }
    if (Status st = store_.Exec("UPDATE users SET state = 'A' WHERE uuid = ?", {p.user_uuid});
        !st) {
      return Internal(st.error());
    }
    // The provisional key set has nothing left to open: the escrow goes.
    if (Status st = store_.Exec(
            "UPDATE provisions SET state = 'completed', escrow = '' WHERE user_uuid = ?",
            {p.user_uuid});
        !st) {
      return Internal(st.error());
    }
    if (Status st = LogEvent(store_, c, events::kUpdate, events::kUser, p.user_uuid); !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

Answer Service::AdminInvitation(Call& c) {
  auto row = store_.QueryOne(
      "SELECT p.user_uuid, p.token, p.state FROM provisions p JOIN users u ON u.uuid = "
      "p.user_uuid WHERE u.email = ?",
      {c.req.get_param_value("email")});
  if (!row) return Internal(row.error());
  if (!*row) return NotFound();
  OJson out = {{"uuid", (*row)->Text(0)}, {"token", (*row)->Text(1)}, {"state", (*row)->Text(2)}};
  return Answer{200, out.dump()};
}

namespace {

// A group of `type` with `permissions` whose key set is sealed to the person alone.
Result<std::string> AddProvisioningGroup(Store& store, const std::string& account,
                                         const std::string& member, const std::string& type,
                                         const std::string& name, std::uint64_t permissions) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  auto member_pub = UserPubKey(store, member);
  if (!member_pub) return Fail(member_pub.error());
  auto member_key = member_pub->Key();
  if (!member_key) return Fail(member_key.error());
  auto sealed = crypto::EncryptKeySetWithPubKey(*set, *member_key);
  if (!sealed) return Fail(sealed.error());
  const std::string uuid = NewId();
  const std::string now = NowText();
  OJson body = {{"uuid", uuid},
                {"type", type},
                {"name", name},
                {"desc", ""},
                {"createdAt", now},
                {"updatedAt", now},
                {"activeKeysetUuid", set->KID},
                {"attrVersion", 1},
                {"state", "A"},
                {"permissions", permissions},
                {"pubKey", OJson::parse(json::Marshal(jwk::PubKeyMsgFromPubKey(set->KeyPair)))},
                {"recoverableKeyset", OJson::parse(json::Marshal(model::EncryptedKeySet{}))}};
  if (Status st = store.Exec("INSERT INTO groups_ (uuid, account_uuid, body) VALUES (?, ?, ?)",
                             {uuid, account, body.dump()});
      !st) {
    return Fail(st.error());
  }
  if (Status st = store.Exec(
          "INSERT INTO group_members (group_uuid, user_uuid, state, role, keyset, created_at) "
          "VALUES (?, ?, 'A', 'A', ?, ?)",
          {uuid, member, json::Marshal(*sealed), now});
      !st) {
    return Fail(st.error());
  }
  return uuid;
}

}  // namespace

// Gives the person's account what provisioning needs, each made only when the account lacks
// one: a recovery group, an "M" group and a provision managers' group, with the person as
// their member; and a vault "Team" granted to the "M" group, holding one login.
Answer Service::AdminProvisioning(Call& c) {
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be a JSON object");
  auto user = store_.QueryOne("SELECT uuid, account_uuid FROM users WHERE email = ?",
                              {Str(*in, "email")});
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  const std::string person = (*user)->Text(0);
  const std::string account = (*user)->Text(1);
  auto rows = store_.Query("SELECT uuid, body FROM groups_ WHERE account_uuid = ?", {account});
  if (!rows) return Internal(rows.error());
  OJson out = OJson::object();
  struct Wanted {
    const char* key;
    const char* type;
    const char* name;
    std::uint64_t permissions;
  };
  return InTransaction(store_, [&]() -> Answer {
    for (const Wanted& w : {Wanted{"recovery", "R", "Recovery", 0x100},
                            Wanted{"managers", "M", "Team Members", 0},
                            Wanted{"provisioners", "A", "Provision Managers", kProvisionPeople}}) {
      for (const Row& r : *rows) {
        OJson body = OJson::parse(r.Text(1), nullptr, false);
        auto perms = Unsigned(body, "permissions").value_or(0);
        bool match = w.permissions == kProvisionPeople
                         ? (perms & kProvisionPeople) != 0 && (perms & 0x6) == 0
                         : Str(body, "type") == w.type;
        if (match) {
          out[w.key] = r.Text(0);
          break;
        }
      }
      if (out.contains(w.key)) continue;
      auto made = AddProvisioningGroup(store_, account, person, w.type, w.name, w.permissions);
      if (!made) return Internal(made.error());
      out[w.key] = *made;
    }
    // The shared vault of the "M" group.
    auto group = store_.QueryOne("SELECT body FROM groups_ WHERE uuid = ?",
                                 {out["managers"].get<std::string>()});
    if (!group) return Internal(group.error());
    OJson body = OJson::parse((*group)->Text(0), nullptr, false);
    Accessor team{"group", Str(body, "uuid"), {}, kACLAll};
    auto pub = json::Unmarshal<jwk::PubKeyMsg>(body.value("pubKey", OJson::object()).dump());
    if (!pub) return Internal(pub.error());
    team.pub_key = *pub;
    ContentWriter w(store_, account);
    auto vault = w.AddVault("U", "Team", "Shared with the team", {team}, person);
    if (!vault) return Internal(vault.error());
    ItemSpec wiki;
    wiki.template_uuid = std::string(kLoginTemplate);
    wiki.title = "Team Wiki";
    wiki.ainfo = "team";
    wiki.urls = {{"website", "https://wiki.team.example"}};
    wiki.details = LoginDetails("team", "wiki-Pass-42");
    auto item = w.AddItem(*vault, wiki);
    if (!item) return Internal(item.error());
    out["vault"] = vault->uuid;
    return Answer{200, out.dump()};
  });
}

}  // namespace lmr::devserver
