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

// What a member of the owners group holds: every permission.
inline constexpr std::uint64_t kAllPermissions = ~std::uint64_t{0};

// The permission bits of every group the person is an active member of, together, or
// kAllPermissions for an owner.
Result<std::uint64_t> HeldPermissions(Store& store, const std::string& user_uuid);

// Whether `held` includes the named permission ("SuspendPerson", "ManageGroups", ...); a name
// the client does not know is an owner's alone.
bool Holds(std::uint64_t held, std::string_view permission);

// The answer that refuses a person without the permission (403, code 101), or nothing when
// they hold it.
std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission);

}  // namespace lmr::devserver
