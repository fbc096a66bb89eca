// Groups: reading the account's group list and changing a group record before it is sent.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "util/error.h"

namespace lmr::action {

// The account's groups as its record lists them.
Result<std::vector<model::Group>> AccountGroups(const model::AccountInfo& account);
// Adds the permission that `value` names to the group. Only a single "ProvisionPeople" can be
// added so far.
Status AddGroupPermission(model::Group& group, std::string_view value);
// The last of the key sets whose key id is `kid`, or none.
std::optional<crypto::KeySet> LastKeySetWithKID(const crypto::KeySets& sets, std::string_view kid);

}  // namespace lmr::action
