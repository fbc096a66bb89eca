// Provisioning, first stage: a manager provisions a person (user, provisional key set in escrow,
// provisional vault, grants and memberships) and opens the invitation.
#include <variant>

#include "db/groups.h"
#include "db/users.h"
#include "db/vaults.h"
#include "events.h"
#include "json/codec.h"
#include "json/json.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// The checks of the request on its own: the person, the provisional key set, the SRP
// registration and the provisional vault.
std::optional<Answer> Malformed(const model::TransferUserRequest& in) {
  const model::UserRegistration& user = in.User;
  if (user.Email.find('@') == std::string::npos) {
    return BadRequest("the user needs an e-mail address");
  }
  if (user.AccountKeyFormat.empty() || user.AccountKeyUUID.empty()) {
    return BadRequest("the user needs the public parts of a Secret Key");
  }
  if (!IsKeySet(in.KeySet)) return BadRequest("the provisional key set is malformed");
  if (!IsAuthRegistration(in.UserAuth)) return BadRequest("the user needs an SRP registration");
  if (!uuid::IsValidClientUUID(in.Vault.UUID)) {
    return BadRequest("the vault needs a 26-character uuid");
  }
  if (in.Vault.Type != model::kVaultTypeTransfer) {
    return BadRequest("the provisional vault must be of type T");
  }
  if (!in.Vault.EncAttrs || !IsPayload(*in.Vault.EncAttrs)) {
    return BadRequest("the vault needs sealed attributes");
  }
  if (in.Access.Vaults.empty()) return BadRequest("the new person needs access to the vault");
  return std::nullopt;
}

// What a provisioning request becomes once it has passed its checks.
struct Provisioning {
  const model::TransferUserRequest& in;
  std::string account;
  std::string new_uuid;
  std::vector<AccessGrant> grants;
};

// Checks one access record of the provisional vault and adds it to the grants. The vault's own
// records name groups of the account; the new person's (`for_user`) name the placeholder and
// are sealed to the provisional key set.
std::optional<Answer> AddGrant(Store& store, Provisioning& p, model::VaultAccess entry,
                               bool for_user) {
  const std::string& vault_uuid = p.in.Vault.UUID;
  if (!IsAccessRecord(entry, vault_uuid)) return BadRequest(kNotAccessRecord);
  if (for_user) {
    if (entry.AccessorType != "user" || entry.AccessorUUID != kNewUserPlaceholder ||
        entry.EncryptedBy != p.in.KeySet.UUID) {
      return BadRequest("the new person's access must be sealed to the provisional key set");
    }
    entry.AccessorUUID = p.new_uuid;
  } else {
    if (entry.AccessorType != "group") return BadRequest("the vault's own access names groups");
    auto known = AccessorInAccount(store, p.account, entry.AccessorType, entry.AccessorUUID);
    if (!known) return Internal(known.error());
    if (!*known) return BadRequest("no group " + entry.AccessorUUID + " here");
  }
  entry.VaultUUID = vault_uuid;
  p.grants.push_back(
      AccessGrant{entry.AccessorType, entry.AccessorUUID, entry.ACL, json::Marshal(entry)});
  return std::nullopt;
}

// Group memberships: the group's key set sealed to the provisional key set, for groups the
// caller belongs to (nobody else could have sealed it).
std::optional<Answer> CheckMemberships(Store& store, const Call& c,
                                       const model::TransferUserRequest& in) {
  auto mine = db::GroupsOfMember(store, c.session->user_uuid);
  if (!mine) return Internal(mine.error());
  for (const model::GroupMembership& m : in.Access.Groups) {
    bool member = false;
    for (const model::Group& g : *mine) member = member || g.UUID == m.GroupUUID;
    if (!member || m.MemberUUID != kNewUserPlaceholder || !IsKeySet(m.Keyset) ||
        m.Keyset.EncryptedBy != in.KeySet.UUID) {
      return BadRequest("a membership must be of a group of yours, sealed to the provisional key");
    }
  }
  return std::nullopt;
}

// The provisional key set is held in escrow for the managers: it must be sealed with the key of
// a provisioning group the caller belongs to, or nobody could ever hand it over.
Result<bool> SealedForManagers(Store& store, const Call& c, const model::EncryptedKeySet& keyset) {
  auto groups = ProvisioningGroups(store, c.session->user_uuid);
  if (!groups) return Fail(groups.error());
  for (const model::Group& g : *groups) {
    if (g.ActiveKeysetUUID == keyset.EncryptedBy) return true;
  }
  return false;
}

// Neither the address nor the vault may be taken already.
std::optional<Answer> Taken(Store& store, const model::TransferUserRequest& in) {
  auto taken = db::UserByEmail(store, in.User.Email);
  if (!taken) return Internal(taken.error());
  if (*taken) return Conflict("a person with this e-mail address exists already");
  auto exists = db::VaultExists(store, in.Vault.UUID);
  if (!exists) return Internal(exists.error());
  if (*exists) return Conflict("a vault with this uuid exists already");
  return std::nullopt;
}

// Stores the person, the provisional vault with its grants, the memberships and the escrow;
// answers the person's record.
Answer StoreProvisioning(Store& store, const Call& c, const Provisioning& p) {
  const model::TransferUserRequest& in = p.in;
  const std::string now = NowText();
  db::UserRow person{.uuid = p.new_uuid,
                     .account_uuid = p.account,
                     .email = in.User.Email,
                     .first_name = in.User.FirstName,
                     .last_name = in.User.LastName,
                     .state = kUserProvisioned,
                     .language = in.User.Language,
                     .created_at = now};
  SetSignIn(person, in.User.AccountKeyFormat, in.User.AccountKeyUUID, in.UserAuth, in.KeySet);
  if (Status st = db::InsertUser(store, person); !st) return Internal(st.error());
  if (Status st = InsertVault(store,
                              {in.Vault.UUID, p.account, std::string(model::kVaultTypeTransfer),
                               VaultBody(in.Vault), 1},
                              p.grants);
      !st) {
    return Internal(st.error());
  }
  for (const model::GroupMembership& m : in.Access.Groups) {
    if (Status st = db::InsertMember(store, {.group_uuid = m.GroupUUID,
                                             .user_uuid = p.new_uuid,
                                             .role = m.Role.empty() ? "R" : m.Role,
                                             .keyset = json::Marshal(m.Keyset),
                                             .created_at = now});
        !st) {
      return Internal(st.error());
    }
  }
  if (Status st = db::InsertProvision(store, {.user_uuid = p.new_uuid,
                                              .account_uuid = p.account,
                                              .created_by = c.session->user_uuid,
                                              .escrow = json::Marshal(in.KeySet),
                                              .provisional_kid = in.KeySet.UUID,
                                              .vault_uuid = in.Vault.UUID,
                                              .created_at = now});
      !st) {
    return Internal(st.error());
  }
  if (Status st = LogEvent(store, c, events::kCreate, events::kUser, p.new_uuid); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(db::UserRecord(person))};
}

}  // namespace

Answer ProvisionUser(Call& c) {
  auto allowed = CheckProvisioner(c.store, c, nullptr);
  if (!allowed) return Internal(allowed.error());
  if (*allowed) return **allowed;
  auto in = ReadBody<model::TransferUserRequest>(c);
  if (!in) return BadRequest("the body must be a provisioning request");
  if (auto bad = Malformed(*in)) return *bad;
  auto escrow = SealedForManagers(c.store, c, in->KeySet);
  if (!escrow) return Internal(escrow.error());
  if (!*escrow) {
    return BadRequest("the provisional key set must be sealed with a provision managers' key");
  }
  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());
  if (auto taken = Taken(c.store, *in)) return *taken;

  Provisioning p{*in, *account, NewId(), {}};
  for (const model::VaultAccess& e : in->Vault.Access) {
    if (auto bad = AddGrant(c.store, p, e, false)) return *bad;
  }
  for (const model::VaultAccess& e : in->Access.Vaults) {
    if (auto bad = AddGrant(c.store, p, e, true)) return *bad;
  }
  if (auto bad = CheckMemberships(c.store, c, *in)) return *bad;
  return InTransaction(c.store, [&]() { return StoreProvisioning(c.store, c, p); });
}

Answer StartTransfer(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(c.store, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  // Starting again sends a fresh invitation; the earlier one stops working.
  if (p.state != "created" && p.state != "started") {
    return Conflict("the transfer of this person has moved on already");
  }
  if (Status st = db::StartProvision(c.store, p.user_uuid, RandomToken()); !st) {
    return Internal(st.error());
  }
  return Answer{200, "{}"};
}

}  // namespace lmr::devserver
