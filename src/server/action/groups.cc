/*
 * Reads and changes groups through the client, and does the key work that membership needs. Reads
 * of group records go through GetGroups, which turns a Not Found answer into an empty optional and
 * passes other errors on; GetGroup is a batch of one, and FindGroups adds the choice between UUID
 * and name. A group's key set is made in NewGroup and leaves it only in sealed copies.
 * AddMemberToGroup later finds that key set among the caller's own by the group's active key set
 * id and seals it for the new member.
 */
#include "server/action/groups.h"

#include "json/codec.h"
#include "local/decryptedkeysets.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/errors/errors.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/model/user.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace lmr::action {

namespace {

// Gives an empty string alike for a null object, a missing key and a value that cannot be read as
// a string, so callers cannot tell these cases apart.
std::string TextMember(const json::Value* object, std::string_view key) {
  if (object == nullptr) return "";
  const json::Value* v = json::FindKey(*object, key);
  std::string text;
  if (v == nullptr || !json::ReadString(*v, text)) return "";
  return text;
}

}  // namespace

Result<std::optional<model::Group>> GetGroup(Client& client, std::string_view group_uuid,
                                             model::GroupAttr attr) {
  // The span below points at this copy, which has to live until GetGroups returns.
  const std::string uuid(group_uuid);
  std::optional<model::Group> out;
  // `out` stays empty when the group is not found, since the reader is then handed an empty
  // optional and moves that.
  Status st = GetGroups(client, std::span(&uuid, 1), attr,
                        [&](std::size_t, std::optional<model::Group>& group) {
                          out = std::move(group);
                          return Status{};
                        });
  if (!st) return Fail(st.error());
  return out;
}

Status GetGroups(Client& client, std::span<const std::string> group_uuids, model::GroupAttr attr,
                 const GroupReader& read) {
  const std::string attr_name(model::GroupAttrName(attr));
  std::vector<Endpoint> endpoints;
  for (const std::string& uuid : group_uuids) {
    // Captures by reference: the endpoints point into the caller's span and at attr_name, so they
    // must not be used after this function returns.
    endpoints.push_back([&](const url::LmrURL& u) { return u.Group(uuid, attr_name); });
  }
  return client.GetEach(endpoints, [&](std::size_t index, Result<std::string>& body) -> Status {
    auto group = client.Open<model::Group>(std::move(body));
    std::optional<model::Group> found;
    if (group) {
      // Only Not Found counts as an absent group. Another error ends the batch here, so a failed
      // request is not mistaken for a group that does not exist.
      found = std::move(*group);
    } else if (!group.error().Is(errors::ErrNotFound())) {
      return Fail(group.error());
    }
    return read(index, found);
  });
}

Result<model::Group> NewGroup(Client& client, std::string_view name, std::string_view desc) {
  auto keys = GetKeySets(client);
  if (!keys) return Fail(keys.error());
  if (!keys->Primary) return Fail("Unable to find the primary key set");
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  // Sealed to the creator's primary key pair, so the creator can open the group's key set again
  // later. This copy goes into the creator's membership below.
  auto creator_copy = local::EncryptKeySetWithKeyPair(*set, keys->Primary->KeyPair);
  if (!creator_copy) return Fail(creator_copy.error());

  // Read once, so that the group and its first membership carry the same creation and update
  // times.
  const Time now = Time::Now();
  model::Group group;
  group.UUID = id->Short();
  group.Name = std::string(name);
  group.Desc = std::string(desc);
  group.Type = std::string(model::kGroupTypeUserCreated);
  group.CreatedAt = now;
  group.UpdatedAt = now;
  group.PubKey = jwk::PubKeyMsgFromPubKey(set->KeyPair);
  // AddMemberToGroup looks the key set up by this id, so it must be the id of the set sealed
  // above.
  group.ActiveKeysetUUID = set->KID;

  // One request fetches both parts: the creator's own record for the membership, and the group
  // list in which the recovery group is found.
  auto account = GetAccountInfo(client, {model::AccountAttr::kGroups, model::AccountAttr::kMe});
  if (!account) return Fail(account.error());
  model::GroupMembership creator;
  creator.GroupUUID = group.UUID;
  creator.MemberUUID = TextMember(account->Me ? &**account->Me : nullptr, "uuid");
  creator.CreatedAt = now;
  creator.UpdatedAt = now;
  creator.State = std::string(model::kMembershipActive);
  creator.Role = std::string(model::kRoleAdmin);
  creator.Keyset = std::move(*creator_copy);
  group.Memberships.push_back(std::move(creator));

  auto recovery_entry = account->FindGroupByType(model::kGroupTypeRecovery);
  if (!recovery_entry) return Fail("Unable to retreive recovery group public key");
  // The account's list serves only to find the recovery group's UUID; its public key comes from
  // this separate fetch.
  auto recovery = GetGroup(client, TextMember(recovery_entry, "uuid"), model::GroupAttr::kPubKey);
  if (!recovery) return Fail(recovery.error());
  // Two cases end here: the service does not know the group, or its record came without a public
  // key. Both must be ruled out before the key is read.
  if (!*recovery || !(*recovery)->PubKey) return Fail("Unable to find Recovery group");
  auto recovery_key = (*recovery)->PubKey->Key();
  if (!recovery_key) return Fail(recovery_key.error());
  // Needs only the recovery group's public key, so the creator need not hold that group's own key
  // set.
  auto recoverable = local::EncryptKeySetWithPubKey(*set, *recovery_key);
  if (!recoverable) return Fail(recoverable.error());
  group.RecoverableGroupKeyset = std::move(*recoverable);
  return group;
}

Result<model::Group> CreateGroup(Client& client, std::string_view name, std::string_view desc) {
  auto group = NewGroup(client, name, desc);
  if (!group) return group;
  if (Status st = client.Send(
          transport::HttpMethod::kPost, [](const url::LmrURL& u) { return u.CreateGroup(); },
          *group);
      !st) {
    return Fail(st.error());
  }
  // Gives back the record as built here, UUID and times included, not one read from the service.
  return group;
}

Status DeleteGroup(Client& client, const model::Group& group) {
  return client.Send(transport::HttpMethod::kDelete,
                     [&](const url::LmrURL& u) { return u.DeleteGroup(group.UUID); });
}

// Sends the whole group record, as UpdateGroupPermissions does; the two differ only in the
// endpoint.
Status UpdateGroupAttributes(Client& client, const model::Group& group) {
  return client.Send(
      transport::HttpMethod::kPut,
      [&](const url::LmrURL& u) { return u.UpdateGroupAttributes(group.UUID); }, group);
}

Status UpdateGroupPermissions(Client& client, const model::Group& group) {
  return client.Send(
      transport::HttpMethod::kPut,
      [&](const url::LmrURL& u) { return u.UpdateGroupPermissions(group.UUID); }, group);
}

Result<std::vector<model::Group>> AccountGroups(const model::AccountInfo& account) {
  return model::GroupsFromJson(account.Groups);
}

Result<std::vector<model::Group>> FindGroups(Client& client, std::string_view query) {
  std::vector<model::Group> found;
  if (model::IsGroupUUID(query)) {
    auto group = GetGroup(client, query, model::GroupAttr::kPubKey);
    if (!group) return Fail(group.error());
    // GetGroup reports an unknown group as an empty optional, which a lookup by UUID turns into an
    // error. A name that matches nothing gives an empty list instead.
    if (!*group) return Fail(errors::ErrNotFound());
    found.push_back(std::move(**group));
    return found;
  }
  auto account = GetAccountInfo(client, {model::AccountAttr::kGroups});
  if (!account) return Fail(account.error());
  auto groups = AccountGroups(*account);
  if (!groups) return Fail(groups.error());
  std::vector<std::string> named;
  for (const model::Group& g : *groups) {
    // Names need not be unique, so the loop goes on after a match and keeps the UUIDs in the
    // account's order.
    if (text::EqualFold(g.Name, query)) named.push_back(g.UUID);
  }
  Status st = GetGroups(client, named, model::GroupAttr::kPubKey,
                        [&](std::size_t, std::optional<model::Group>& group) -> Status {
                          // Listed a moment ago but gone now: the lookup cannot be trusted to be
                          // complete.
                          if (!group) return Fail(errors::ErrNotFound());
                          found.push_back(std::move(*group));
                          return {};
                        });
  if (!st) return Fail(st.error());
  return found;
}

Status AddGroupPermission(model::Group& group, std::string_view value) {
  // Tested before the name, so "ProvisionPeople,ViewPeople" gets the message about multiple
  // permissions and not the one about an unsupported name.
  if (value.find(',') != std::string_view::npos) {
    return Fail(
        "Adding multiple permissions is not yet supported, please run multiple commands to add "
        "multiple permissions");
  }
  if (value != "ProvisionPeople") {
    return Fail("Adding the " + std::string(value) + " permission is not yet supported");
  }
  // Adds the bit and keeps those already set: 0x104 becomes 0x10000000104. This changes only the
  // record in memory; UpdateGroupPermissions sends it.
  group.Permissions |= *model::GroupPermissionBit(value);
  return {};
}

Result<model::GroupMembership> AddMemberToGroup(Client& client, const model::User& member,
                                                const model::Group& group) {
  // Decided from the member record passed in, before any request, so a stale record gives a stale
  // answer.
  if (member.BelongsToGroup(group.UUID)) {
    return Fail(member.Email + " already belongs to the group " + group.Name);
  }
  auto keys = GetKeySets(client);
  if (!keys) return Fail(keys.error());
  // The caller's opened key sets are searched for the group's active one. A caller who does not
  // hold it cannot seal it for someone else and stops here, before anything is sent.
  auto group_keys = LastKeySetWithKID(keys->All, group.ActiveKeysetUUID);
  if (!group_keys) return Fail("Unable to open the key set of group " + group.Name);
  auto pub = member.PubKey.Key();
  if (!pub) return Fail(pub.error());
  auto sealed = local::EncryptKeySetWithPubKey(*group_keys, *pub);
  if (!sealed) return Fail(sealed.error());
  // Leaves a record of which public key the group's keys were sealed to.
  client.Log().LogInfo("Group " + group.UUID + " encrypted to " + member.UUID + " using " +
                       pub->Fingerprint().Legible);

  const Time now = Time::Now();
  model::GroupMembership membership;
  membership.GroupUUID = group.UUID;
  membership.MemberUUID = member.UUID;
  membership.CreatedAt = now;
  membership.UpdatedAt = now;
  membership.State = std::string(model::kMembershipActive);
  membership.Role = std::string(model::kRoleRegular);
  membership.Keyset = std::move(*sealed);
  // The endpoint takes a list, so the single membership is wrapped in one.
  if (Status st = client.Send(
          transport::HttpMethod::kPatch,
          [&](const url::LmrURL& u) { return u.AddMemberToGroup(group.UUID); },
          std::vector<model::GroupMembership>{membership});
      !st) {
    return Fail(st.error());
  }
  return membership;
}

Status RemoveMemberFromGroup(Client& client, const model::User& member,
                             std::string_view group_uuid) {
  if (!member.BelongsToGroup(group_uuid)) {
    return Fail(member.Email + " is not a member of group " + std::string(group_uuid));
  }
  return client.Send(transport::HttpMethod::kDelete, [&](const url::LmrURL& u) {
    return u.RemoveMemberFromGroup(group_uuid, member.UUID);
  });
}

// Searches from the back, so among sets sharing a key id the later one wins: for ids a, b, a,
// asking for "a" gives the third. The result is a copy, independent of `sets`.
std::optional<crypto::KeySet> LastKeySetWithKID(const crypto::KeySets& sets, std::string_view kid) {
  for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
    if (it->KID == kid) return *it;
  }
  return std::nullopt;
}

}  // namespace lmr::action
