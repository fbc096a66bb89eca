// What a person may do inside their account beyond reaching vaults: the group permissions.
#pragma once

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

// The answer that refuses a person without the permission (403, code 101), or nothing when
// they hold it.
std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission);

}  // namespace lmr::devserver
