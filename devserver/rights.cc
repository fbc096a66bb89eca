#include "rights.h"

#include "records.h"
#include "server/model/group.h"

namespace lmr::devserver {

Result<bool> HasPermission(Store& store, const std::string& user_uuid,
                           std::string_view permission) {
  const std::uint64_t bit = model::GroupPermissionBit(permission).value_or(0);
  auto groups = GroupsOfMember(store, user_uuid);
  if (!groups) return Fail(groups.error());
  for (const model::Group& g : *groups) {
    if (g.Type == model::kGroupTypeOwners || (bit != 0 && (g.Permissions & bit) == bit))
      return true;
  }
  return false;
}

Result<bool> IsOwner(Store& store, const std::string& user_uuid) {
  auto groups = GroupsOfMember(store, user_uuid);
  if (!groups) return Fail(groups.error());
  for (const model::Group& g : *groups) {
    if (g.Type == model::kGroupTypeOwners) return true;
  }
  return false;
}

Result<std::uint64_t> HeldPermissions(Store& store, const std::string& user_uuid) {
  auto groups = GroupsOfMember(store, user_uuid);
  if (!groups) return Fail(groups.error());
  std::uint64_t held = 0;
  for (const model::Group& g : *groups) {
    if (g.Type == model::kGroupTypeOwners) return ~std::uint64_t{0};
    held |= g.Permissions;
  }
  return held;
}

std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission) {
  auto allowed = HasPermission(store, user_uuid, permission);
  if (!allowed) return Internal(allowed.error());
  if (!*allowed) return NotPermitted();
  return std::nullopt;
}

}  // namespace lmr::devserver
