/*
 * Turns group membership into yes or no for one named permission. The groups of a person fold into
 * a single 64-bit mask, a permission name becomes one bit of that mask, and a caller gets either
 * an answer to send back or nothing, which means go on. A failed look-up becomes an internal
 * error, so it is not mistaken for a refusal.
 */
#include "rights.h"

#include "records.h"
#include "server/model/group.h"

namespace lmr::devserver {

Result<std::uint64_t> HeldPermissions(Store& store, const std::string& user_uuid) {
  auto groups = GroupsOfMember(store, user_uuid);
  if (!groups) return Fail(groups.error());
  std::uint64_t held = 0;
  for (const model::Group& g : *groups) {
    // Ends the loop early: bits gathered so far and the Permissions stored on the owners group
    // itself play no part.
    if (g.Type == model::kGroupTypeOwners) return kAllPermissions;
    held |= g.Permissions;
  }
  return held;
}

bool Holds(std::uint64_t held, std::string_view permission) {
  const std::uint64_t bit = model::GroupPermissionBit(permission).value_or(0);
  // An unknown name gives bit 0, and (held & 0) == 0 is true for everybody. The bit != 0 test is
  // what keeps such a name from being granted to all.
  return held == kAllPermissions || (bit != 0 && (held & bit) == bit);
}

std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission) {
  auto held = HeldPermissions(store, user_uuid);
  if (!held) return Internal(held.error());
  if (!Holds(*held, permission)) return NotPermitted();
  return std::nullopt;
}

}  // namespace lmr::devserver
