// Provisioning, first stage: a manager provisions a person (user, provisional key set in escrow,
// provisional vault, grants and memberships) and opens the invitation.
#include "db/groups.h"
#include "db/users.h"
#include "db/vaults.h"
#include "json/json.h"
#include "events.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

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
  for (const model::Group& g : *groups) escrow_ok = escrow_ok || g.ActiveKeysetUUID == manager_kid;
  if (!escrow_ok) {
    return BadRequest("the provisional key set must be sealed with a provision managers' key");
  }
  const std::string provisional_kid = Str(*keyset, "uuid");

  const std::string vault_uuid = Str(*vault, "uuid");
  if (!uuid::IsValidClientUUID(vault_uuid))
    return BadRequest("the vault needs a 26-character uuid");
  if (Str(*vault, "type") != "T") return BadRequest("the provisional vault must be of type T");
  if (!IsPayload(Obj(*vault, "encAttrs"))) return BadRequest("the vault needs sealed attributes");
  auto vault_access = List(*vault, "access");
  auto user_vaults = List(*access, "vaults");
  auto user_groups = List(*access, "groups");
  if (!vault_access || !user_vaults || !user_groups) return BadRequest("malformed access lists");

  const std::string email = Str(*user, "Email");
  auto taken = db::UserByEmail(store_, email);
  if (!taken) return Internal(taken.error());
  if (*taken) return Conflict("a person with this e-mail address exists already");
  auto exists = db::VaultExists(store_, vault_uuid);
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
  auto mine = db::GroupsOfMember(store_, c.session->user_uuid);
  if (!mine) return Internal(mine.error());
  for (const OJson& m : *user_groups) {
    const std::string group = Str(m, "groupUuid");
    bool member = false;
    for (const model::Group& g : *mine) member = member || g.UUID == group;
    if (!member || Str(m, "memberUuid") != kNewUserPlaceholder || !IsKeySet(Obj(m, "keyset")) ||
        Str(*Obj(m, "keyset"), "encryptedBy") != provisional_kid) {
      return BadRequest("a membership must be of a group of yours, sealed to the provisional key");
    }
  }

  OJson record = *vault;
  for (const char* key : {"access", "combinedAccess", "activities"}) record.erase(key);
  NewVault v{vault_uuid, *account, "T", record.dump(), 1};
  const std::string now = NowText();
  return InTransaction(store_, [&]() -> Answer {
    db::UserRow person{.uuid = new_uuid,
                       .account_uuid = *account,
                       .email = email,
                       .first_name = Str(*user, "FirstName"),
                       .last_name = Str(*user, "LastName"),
                       .state = kUserProvisioned,
                       .language = Str(*user, "Language"),
                       .created_at = now};
    SetSignIn(person, Str(*user, "AccountKeyFormat"), Str(*user, "AccountKeyUUID"), *auth,
              *keyset);
    if (Status st = db::InsertUser(store_, person); !st) return Internal(st.error());
    if (Status st = InsertVault(store_, v, grants); !st) return Internal(st.error());
    for (const OJson& m : *user_groups) {
      if (Status st = db::InsertMember(store_, {.group_uuid = Str(m, "groupUuid"),
                                                .user_uuid = new_uuid,
                                                .role = Str(m, "role").empty() ? "R" : Str(m, "role"),
                                                .keyset = m["keyset"].dump(),
                                                .created_at = now});
          !st) {
        return Internal(st.error());
      }
    }
    if (Status st = db::InsertProvision(store_, {.user_uuid = new_uuid,
                                                 .account_uuid = *account,
                                                 .created_by = c.session->user_uuid,
                                                 .escrow = keyset->dump(),
                                                 .provisional_kid = provisional_kid,
                                                 .vault_uuid = vault_uuid,
                                                 .created_at = now});
        !st) {
      return Internal(st.error());
    }
    if (Status st = LogEvent(store_, c, events::kCreate, events::kUser, new_uuid); !st) {
      return Internal(st.error());
    }
    return Answer{200, json::Marshal(db::UserRecord(person))};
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
  if (Status st = db::StartProvision(store_, p.user_uuid, RandomToken()); !st) {
    return Internal(st.error());
  }
  return Answer{200, "{}"};
}

}  // namespace lmr::devserver
