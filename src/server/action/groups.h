// Group operations over the encrypted request channel: fetching, creating (with a key set made
// here and sealed to its creator and the recovery group), deleting and editing groups, and the
// lookup of groups named on the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "log/log.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// The group with the attribute; a group the service does not find is none, not an error.
Result<std::optional<model::Group>> GetGroup(const log::LMRLogger& logger,
                                             const session::LmrSession& session,
                                             std::string_view group_uuid, model::GroupAttr attr);

// The group record a new group is sent as: a fresh key set whose public half it carries, sealed
// to the creator's primary key set in the creator's membership and to the recovery group's
// public key. Nothing is sent but the reads it needs.
Result<model::Group> NewGroup(const log::LMRLogger& logger, const session::LmrSession& session,
                              std::string_view name, std::string_view desc);

// Builds the new group as above and sends it; gives the group as built.
Result<model::Group> CreateGroup(const log::LMRLogger& logger, const session::LmrSession& session,
                                 std::string_view name, std::string_view desc);

Status DeleteGroup(const log::LMRLogger& logger, const session::LmrSession& session,
                   const model::Group& group);
// Both send the whole group record.
Status UpdateGroupAttributes(const log::LMRLogger& logger, const session::LmrSession& session,
                             const model::Group& group);
Status UpdateGroupPermissions(const log::LMRLogger& logger, const session::LmrSession& session,
                              const model::Group& group);

// The account's groups as its record lists them.
Result<std::vector<model::Group>> AccountGroups(const model::AccountInfo& account);

// The groups a query names. A UUID-shaped query is fetched directly (Not Found when there is no
// such group) and never compared with names; any other query selects, in the account record's
// order, every group whose name equals it under case folding, each fetched with its public key.
Result<std::vector<model::Group>> FindGroups(const log::LMRLogger& logger,
                                             const session::LmrSession& session,
                                             std::string_view query);

// Adds the permission that `value` names to the group. Only a single "ProvisionPeople" can be
// added so far.
Status AddGroupPermission(model::Group& group, std::string_view value);

// The last of the key sets whose key id is `kid`, or none.
std::optional<crypto::KeySet> LastKeySetWithKID(const crypto::KeySets& sets, std::string_view kid);

}  // namespace lmr::action
