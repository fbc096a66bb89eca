// What a person may do inside their account beyond reaching vaults: the group permissions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

// Whether the person holds the named group permission ("SuspendPerson", "ManageGroups", ...)
// through a group they are an active member of. Owners hold every permission.
Result<bool> HasPermission(Store& store, const std::string& user_uuid, std::string_view permission);

// Whether the person is an active member of the owners group.
Result<bool> IsOwner(Store& store, const std::string& user_uuid);

// The permission bits of every group the person is an active member of, together; an owner
// holds every bit.
Result<std::uint64_t> HeldPermissions(Store& store, const std::string& user_uuid);

// The answer that refuses a person without the permission (403, code 101), or nothing when
// they hold it.
std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission);

}  // namespace lmr::devserver
