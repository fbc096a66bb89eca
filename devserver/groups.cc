// Groups, their members and vault access grants. A group's key set reaches its members only as
// the copies the client sealed to each member's public key, and a vault key reaches a grantee
// only as the client sealed it; the service checks who the copies are sealed to and keeps them
// as they came.
#include <cstdint>
#include <optional>
#include <variant>

#include "events.h"
#include "fields.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "records.h"
#include "server/model/group.h"
#include "server/model/vaultaccess.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// Whether a permissions update names the permissions at all: a record without them would read
// as none and strip the group of every one.
struct PermissionsGiven {
  // Optional, so that a body saying 0 can be told from one that leaves the field out; UpdateGroup
  // accepts the first and refuses the second.
  std::optional<std::uint64_t> permissions;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("permissions", &PermissionsGiven::permissions));
  }
};

// What is changed: the group's own record (name, permissions, the group itself), or who
// belongs to it.
enum class Change { kRecord, kMembers };

// The owners and recovery groups reach every vault and every group's key set: only owners
// change them, whatever else the caller may manage.
bool OwnersOnly(const model::Group& g) {
  return g.Type == model::kGroupTypeOwners || g.Type == model::kGroupTypeRecovery;
}

// The checks every change to a group passes: the group is one of the caller's account and the
// caller has the rights over it. Answers the stored group, or the refusal.
Result<std::variant<Answer, model::Group>> CheckGroupChange(Call& c, Change change) {
  const std::string& caller = c.me.UUID;
  auto loaded = GroupOfAccount(c.store, c.Param(1), c.me.AccountUUID);
  if (!loaded) return Fail(loaded.error());
  if (!*loaded) {
    // Someone who may not manage groups learns nothing of which ones exist.
    if (auto refused = RefusedWithout(c.store, caller, "ManageGroups")) return *refused;
    return NotFound();
  }
  if (OwnersOnly(**loaded)) {
    auto held = HeldPermissions(c.store, caller);
    if (!held) return Fail(held.error());
    if (*held != kAllPermissions) return NotPermitted();
  } else if (auto refused = RefusedWithout(c.store, caller, "ManageGroups")) {
    // A group's own managers (its creator, role "A") may change who belongs to it.
    if (change != Change::kMembers) return *refused;
    auto role = c.store.QueryText(
        "SELECT json_extract(body, '$.role') FROM active_members WHERE group_uuid = ? AND "
        "user_uuid = ?",
        {c.Param(1), caller});
    if (!role) return Fail(role.error());
    if (!*role || **role != model::kRoleAdmin) return *refused;
  }
  return std::move(**loaded);
}

// Nobody grants a permission they do not hold: the bits of `wanted` that `had` lacks must all
// be held by the caller.
std::optional<Answer> CheckGrant(const Call& c, std::uint64_t had, std::uint64_t wanted) {
  auto held = HeldPermissions(c.store, c.me.UUID);
  if (!held) return Internal(held.error());
  if ((wanted & ~had & ~*held) != 0) return NotPermitted();
  return std::nullopt;
}

// The recovery group must be able to open the new group's key set `kid`.
std::optional<Answer> CheckRecoverable(const Call& c, const model::Group& in,
                                       const std::string& kid) {
  auto recovery = FirstRecord<model::Group>(
      c.store,
      "SELECT body FROM groups_ WHERE account_uuid = ? AND json_extract(body, '$.type') = 'R' "
      "ORDER BY rowid",
      {c.me.AccountUUID});
  if (!recovery) return Internal(recovery.error());
  if (!*recovery) return BadRequest("the account has no recovery group");
  const std::string recovery_kid = (*recovery)->PubKey ? (*recovery)->PubKey->KID : "";
  const model::EncryptedKeySet& recoverable = in.RecoverableGroupKeyset;
  if (!IsKeySet(recoverable) || recoverable.UUID != kid ||
      recoverable.EncryptedBy != recovery_kid) {
    return BadRequest("the group key set must be sealed to the recovery group");
  }
  return std::nullopt;
}

// The creator is the one first member of a new group, holding a copy of its key set `kid`
// sealed to their own key set.
std::optional<Answer> CheckCreatorMembership(const Call& c, const model::Group& in,
                                             const std::string& kid) {
  if (in.Memberships.size() != 1)
    return BadRequest("a new group needs exactly one membership, its creator's");
  const model::GroupMembership& m = in.Memberships.front();
  if (m.MemberUUID != c.me.UUID || (!m.GroupUUID.empty() && m.GroupUUID != in.UUID) ||
      !IsKeySet(m.Keyset) || m.Keyset.UUID != kid) {
    return BadRequest("the creator's membership must carry the group key set");
  }
  auto own = HoldsKeySet(c.store, c.me.UUID, m.Keyset.EncryptedBy, true);
  if (!own) return Internal(own.error());
  if (!*own) return BadRequest("the creator's copy must be sealed to one of their key sets");
  return std::nullopt;
}

Answer UpdateGroup(Call& c, bool permissions) {
  auto target = CheckGroupChange(c, Change::kRecord);
  if (!target) return Internal(target.error());
  if (auto* refused = std::get_if<Answer>(&*target)) return *refused;
  model::Group& group = std::get<model::Group>(*target);
  auto in = ReadBody<model::Group>(c);
  if (!in) return BadRequest("the body must be a group record");
  if (!in->UUID.empty() && in->UUID != c.Param(1))
    return BadRequest("the record names another group");
  if (permissions) {
    auto given = ReadBody<PermissionsGiven>(c);
    if (!given || !given->permissions) return BadRequest("the group needs its permissions");
    if (auto refused = CheckGrant(c, group.Permissions, *given->permissions)) return *refused;
    group.Permissions = *given->permissions;
  } else {
    if (in->Name.empty()) return BadRequest("the group needs a name");
    group.Name = in->Name;
    group.Desc = in->Desc;
    ++group.AttrVersion;
  }
  group.UpdatedAt = UtcNow();
  const std::string body = json::Marshal(group);
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = c.store.Run("UPDATE groups_ SET body = ? WHERE uuid = ?", {body, c.Param(1)});
        !st) {
      return st;
    }
    return LogEvent(c, events::kUpdate, events::kGroup, c.Param(1));
  });
  if (!done) return Internal(done.error());
  return Answer{200, body};
}

}  // namespace

Answer GetGroup(Call& c) {
  auto group = GroupOfAccount(c.store, c.Param(1), c.me.AccountUUID);
  if (!group) return Internal(group.error());
  if (!*group) return NotFound();
  model::Group& rec = **group;
  if (!c.WantsAttr("pubkey")) rec.PubKey.reset();
  if (c.WantsAttr("memberships")) {
    auto members = Records<model::GroupMembership>(
        c.store, "SELECT body FROM group_members WHERE group_uuid = ? ORDER BY rowid",
        {c.Param(1)});
    if (!members) return Internal(members.error());
    rec.Memberships = std::move(*members);
  }
  if (c.WantsAttr("vault-access")) {
    auto access = AccessOf(c.store, "group", c.Param(1));
    if (!access) return Internal(access.error());
    rec.VaultAccess = std::move(*access);
  }
  return Answer{200, json::Marshal(rec)};
}

Answer CreateGroup(Call& c) {
  auto in = ReadBody<model::Group>(c);
  if (!in) return BadRequest("the body must be a group record");
  if (auto refused = CheckGrant(c, 0, in->Permissions)) return *refused;
  const std::string& uuid = in->UUID;
  if (!uuid::IsValidClientUUID(uuid)) return BadRequest("the group needs a 26-character uuid");
  if (in->Type != model::kGroupTypeUserCreated)
    return BadRequest("only user-created groups can be created");
  if (in->Name.empty()) return BadRequest("the group needs a name");
  const std::string& kid = in->ActiveKeysetUUID;
  if (kid.empty() || !in->PubKey || in->PubKey->KID != kid || in->PubKey->N.empty() ||
      in->PubKey->E.empty()) {
    return BadRequest("the group needs the public key of its active key set");
  }
  if (auto bad = CheckRecoverable(c, *in, kid)) return *bad;
  if (auto bad = CheckCreatorMembership(c, *in, kid)) return *bad;
  const model::GroupMembership creator = in->Memberships.front();
  auto exists = c.store.QueryInt("SELECT COUNT(*) FROM groups_ WHERE uuid = ?", {uuid});
  if (!exists) return Internal(exists.error());
  if (*exists) return Conflict("a group with this uuid exists already");

  // The group is kept without its members and grants: those live in their own tables.
  model::Group record = std::move(*in);
  record.Memberships.clear();
  record.VaultAccess.clear();
  record.AttrVersion = 1;
  record.State = "A";
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = InsertGroup(c.store, record, c.me.AccountUUID); !st) return st;
    if (Status st = SaveMembership(
            c.store, NewMembership(record.UUID, c.me.UUID,
                                   creator.Role.empty() ? "A" : creator.Role, creator.Keyset));
        !st) {
      return st;
    }
    return LogEvent(c, events::kCreate, events::kGroup, record.UUID);
  });
  if (!done) return Internal(done.error());
  return Answer{200, json::Marshal(record)};
}

Answer DeleteGroup(Call& c) {
  auto target = CheckGroupChange(c, Change::kRecord);
  if (!target) return Internal(target.error());
  if (auto* refused = std::get_if<Answer>(&*target)) return *refused;
  if (std::get<model::Group>(*target).Type != model::kGroupTypeUserCreated)
    return Forbidden("Only user created groups can be deleted.");
  Status done = c.store.Atomically([&]() -> Status {
    for (const char* sql :
         {"DELETE FROM group_members WHERE group_uuid = ?",
          "DELETE FROM vault_access WHERE accessor_type = 'group' AND accessor_uuid = ?",
          "DELETE FROM groups_ WHERE uuid = ?"}) {
      if (Status st = c.store.Run(sql, {c.Param(1)}); !st) return st;
    }
    return LogEvent(c, events::kDelete, events::kGroup, c.Param(1));
  });
  if (!done) return Internal(done.error());
  return Answer{200, "{}"};
}

Answer UpdateGroupAttributes(Call& c) { return UpdateGroup(c, false); }
Answer UpdateGroupPermissions(Call& c) { return UpdateGroup(c, true); }

Answer AddGroupMembers(Call& c) {
  auto target = CheckGroupChange(c, Change::kMembers);
  if (!target) return Internal(target.error());
  if (auto* refused = std::get_if<Answer>(&*target)) return *refused;
  const model::Group& group = std::get<model::Group>(*target);
  auto in = ReadBody<std::vector<model::GroupMembership>>(c);
  if (!in || in->empty()) return BadRequest("the body must be a membership list");
  const std::string& caller = c.me.UUID;
  const std::string& kid = group.ActiveKeysetUUID;
  // A copy of the group's key set can only come from someone who reads that key set; the
  // service checks who holds which key set, never what a copy holds.
  auto holds = HoldsKeySet(c.store, caller, kid, false);
  if (!holds) return Internal(holds.error());
  auto held = HeldPermissions(c.store, caller);
  if (!held) return Internal(held.error());
  const bool manages = Holds(*held, "ManageGroups");
  return InTransaction(c.store, [&]() -> Answer {
    std::vector<model::GroupMembership> out;
    for (const model::GroupMembership& m : *in) {
      const std::string& member = m.MemberUUID;
      if ((!m.GroupUUID.empty() && m.GroupUUID != c.Param(1)) || !IsKeySet(m.Keyset) ||
          m.Keyset.UUID != kid) {
        return BadRequest("a membership must carry the group's active key set");
      }
      const std::string role = m.Role.empty() ? std::string(model::kRoleRegular) : m.Role;
      if (role != model::kRoleRegular && role != model::kRoleAdmin)
        return BadRequest("a member's role is A or R");
      // Nobody joins a group on their own say, and only those who may manage groups make
      // someone else a manager of one.
      if (member == caller || !*holds || (role == model::kRoleAdmin && !manages))
        return NotPermitted();
      auto known = AccessorInAccount(c.store, c.me.AccountUUID, "user", member);
      if (!known) return Internal(known.error());
      if (!*known) return BadRequest("no user " + member + " here");
      // A copy sealed to anything but the member's own key set would be useless to them.
      auto own = HoldsKeySet(c.store, member, m.Keyset.EncryptedBy, true);
      if (!own) return Internal(own.error());
      if (!*own) return BadRequest("the copy must be sealed to one of the member's key sets");
      auto exists = c.store.QueryInt(
          "SELECT COUNT(*) FROM group_members WHERE group_uuid = ? AND user_uuid = ?",
          {c.Param(1), member});
      if (!exists) return Internal(exists.error());
      if (*exists) return Conflict(member + " already belongs to the group");
      out.push_back(NewMembership(c.Param(1), member, role, m.Keyset));
      if (Status st = SaveMembership(c.store, out.back()); !st) return Internal(st.error());
      if (Status st = LogEvent(c, events::kJoin, events::kGroup, c.Param(1), member); !st) {
        return Internal(st.error());
      }
    }
    return Answer{200, json::Marshal(out)};
  });
}

Answer RemoveGroupMember(Call& c) {
  auto target = CheckGroupChange(c, Change::kMembers);
  if (!target) return Internal(target.error());
  if (auto* refused = std::get_if<Answer>(&*target)) return *refused;
  bool removed = false;
  Status done = c.store.Atomically([&]() -> Status {
    auto gone = c.store.Exec("DELETE FROM group_members WHERE group_uuid = ? AND user_uuid = ?",
                             {c.Param(1), c.Param(2)});
    if (!gone) return Fail(gone.error());
    removed = *gone > 0;
    if (!removed) return {};
    return LogEvent(c, events::kLeave, events::kGroup, c.Param(1), c.Param(2));
  });
  if (!done) return Internal(done.error());
  return removed ? Answer{200, "{}"} : NotFound();
}

Answer AddVaultAccess(Call& c) {
  const std::string vault = c.Param(1);
  auto in = ReadBody<model::VaultAccessRequest>(c);
  if (!in || in->Access.empty()) return BadRequest("the body must hold a vaultaccess list");
  return InTransaction(c.store, [&]() -> Answer {
    std::vector<model::VaultAccess> out;
    for (model::VaultAccess entry : in->Access) {
      const std::string& type = entry.AccessorType;
      const std::string& accessor = entry.AccessorUUID;
      if (!IsAccessRecord(entry, vault)) return BadRequest(kNotAccessRecord);
      auto known = AccessorInAccount(c.store, c.me.AccountUUID, type, accessor);
      if (!known) return Internal(known.error());
      if (!*known) return BadRequest("no " + type + " " + accessor + " here");
      // The key must be sealed to a key the accessor holds.
      bool sealed_to_accessor = false;
      if (type == "user") {
        auto own = HoldsKeySet(c.store, accessor, entry.EncryptedBy, true);
        if (!own) return Internal(own.error());
        sealed_to_accessor = *own;
      } else {
        auto g = GroupOfAccount(c.store, accessor, c.me.AccountUUID);
        if (!g) return Internal(g.error());
        sealed_to_accessor = *g && (*g)->ActiveKeysetUUID == entry.EncryptedBy;
      }
      if (!sealed_to_accessor) return BadRequest("the vault key must be sealed to the accessor");
      entry.VaultUUID = vault;
      auto taken = c.store.QueryInt(
          "SELECT COUNT(*) FROM vault_access WHERE vault_uuid = ? AND accessor_type = ? AND "
          "accessor_uuid = ?",
          {vault, type, accessor});
      if (!taken) return Internal(taken.error());
      if (*taken) return Conflict(accessor + " already has access to the vault");
      if (Status st = SaveAccess(c.store, entry); !st) return Internal(st.error());
      if (Status st = LogEvent(c, events::kGrant, events::kVault, vault, accessor); !st) {
        return Internal(st.error());
      }
      out.push_back(std::move(entry));
    }
    if (Status st = BumpVersion(c.store, vault, &StoredVault::AccessVersion); !st) {
      return Internal(st.error());
    }
    return Answer{200, json::Marshal(out)};
  });
}

Answer RemoveVaultAccess(Call& c) {
  const std::string vault = c.Param(1);
  bool removed = false;
  Status done = c.store.Atomically([&]() -> Status {
    auto gone = c.store.Exec(
        "DELETE FROM vault_access WHERE vault_uuid = ? AND accessor_type = 'user' AND "
        "accessor_uuid = ?",
        {vault, c.Param(2)});
    if (!gone) return Fail(gone.error());
    removed = *gone > 0;
    if (!removed) return {};
    if (Status st = BumpVersion(c.store, vault, &StoredVault::AccessVersion); !st) return st;
    return LogEvent(c, events::kRevoke, events::kVault, vault, c.Param(2));
  });
  if (!done) return Internal(done.error());
  return removed ? Answer{200, "{}"} : NotFound();
}

}  // namespace lmr::devserver
