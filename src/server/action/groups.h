// Groups: fetching, creating, changing and deleting groups and their members, reading the
// account's group list and changing a group record before it is sent.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// The account's groups as its record lists them.
Result<std::vector<model::Group>> AccountGroups(const model::AccountInfo& account);
// Adds the permission that `value` names to the group. Only a single "ProvisionPeople" can be
// added so far.
Status AddGroupPermission(model::Group& group, std::string_view value);
// The last of the key sets whose key id is `kid`, or none.
std::optional<crypto::KeySet> LastKeySetWithKID(const crypto::KeySets& sets, std::string_view kid);

// Nothing when the service does not know the group.
Result<std::optional<model::Group>> GetGroup(Client& client, std::string_view group_uuid,
                                             model::GroupAttr attr);
// Takes one group of a batch, or nothing when the service does not know it, in the order
// asked; an error it returns ends the reading.
using GroupReader = std::function<Status(std::size_t index, std::optional<model::Group>& group)>;
// The groups of the UUIDs fetched together (see Client::GetEach), each handed to `read` in
// order.
Status GetGroups(Client& client, std::span<const std::string> group_uuids, model::GroupAttr attr,
                 const GroupReader& read);
// The group record a new group is sent as: a fresh key set whose public half it carries,
// sealed to the creator's primary key set in the creator's membership and to the recovery
// group's public key. Nothing is sent but the reads it needs.
Result<model::Group> NewGroup(Client& client, std::string_view name, std::string_view desc);
Result<model::Group> CreateGroup(Client& client, std::string_view name, std::string_view desc);
Status DeleteGroup(Client& client, const model::Group& group);
Status UpdateGroupAttributes(Client& client, const model::Group& group);
Status UpdateGroupPermissions(Client& client, const model::Group& group);
// The groups a query names. A UUID-shaped query is fetched directly (Not Found when there is
// no such group) and never compared with names; any other query selects, in the account
// record's order, every group whose name equals it under case folding, each fetched with its
// public key.
Result<std::vector<model::Group>> FindGroups(Client& client, std::string_view query);
// Seals the group's key set (which the caller must hold) to the member's public key and sends
// the new membership; gives it as sent. The member record must carry its memberships.
Result<model::GroupMembership> AddMemberToGroup(Client& client, const model::User& member,
                                                const model::Group& group);
Status RemoveMemberFromGroup(Client& client, const model::User& member,
                             std::string_view group_uuid);

}  // namespace lmr::action
