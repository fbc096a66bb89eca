// Groups of an account: the group record with its key set's public half, the memberships that
// carry the group key set sealed to each member, and the lookups by name and UUID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/rsaoaep.h"
#include "json/json.h"
#include "server/model/keyset.h"
#include "server/model/membership.h"
#include "server/model/vaultaccess.h"
#include "util/time.h"

namespace lmr::model {

// Group types the client acts on.
inline constexpr std::string_view kGroupTypeUserCreated = "U";
inline constexpr std::string_view kGroupTypeRecovery = "R";
inline constexpr std::string_view kGroupTypeOwners = "O";
inline constexpr std::string_view kGroupTypeManagers = "M";

// Membership states and roles the client writes.
inline constexpr std::string_view kMembershipActive = "A";
inline constexpr std::string_view kRoleAdmin = "A";
inline constexpr std::string_view kRoleRegular = "R";

struct Group {
  std::string UUID;
  std::string Type;
  std::string Name;
  std::string Desc;
  Time CreatedAt;
  Time UpdatedAt;
  std::string ActiveKeysetUUID;  // key id of the group's current key set
  std::uint32_t AttrVersion = 0;
  std::string State;
  std::string Avatar;
  std::uint64_t Permissions = 0;
  std::vector<GroupMembership> Memberships;
  std::optional<jwk::PubKeyMsg> PubKey;
  std::vector<model::VaultAccess> VaultAccess;
  EncryptedKeySet RecoverableGroupKeyset;  // the group key set sealed to the recovery group

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &Group::UUID), json::Field("type", &Group::Type),
        json::Field("name", &Group::Name), json::Field("desc", &Group::Desc),
        json::Field("createdAt", &Group::CreatedAt), json::Field("updatedAt", &Group::UpdatedAt),
        json::Field("activeKeysetUuid", &Group::ActiveKeysetUUID),
        json::Field("attrVersion", &Group::AttrVersion), json::Field("state", &Group::State),
        json::Field("avatar", &Group::Avatar, json::kOmitEmpty),
        json::Field("permissions", &Group::Permissions),
        json::Field("memberships", &Group::Memberships, json::kOmitEmpty),
        json::Field("pubKey", &Group::PubKey, json::kOmitEmpty),
        json::Field("vaultAccess", &Group::VaultAccess, json::kOmitEmpty),
        json::Field("recoverableKeyset", &Group::RecoverableGroupKeyset));
  }
};

// Attributes of the single-group request; the name goes on the wire.
enum class GroupAttr : int { kPubKey = 0, kMemberships = 1, kVaultAccess = 2 };
// "pubkey", "memberships", "vault-access"; empty for a value outside the table.
std::string_view GroupAttrName(GroupAttr attr);

// The bit of a group permission name (exact, case-sensitive), or none for an unknown name.
std::optional<std::uint64_t> GroupPermissionBit(std::string_view name);
// The permission that provisioning managers hold.
inline constexpr std::uint64_t kPermissionProvisionPeople = std::uint64_t{1} << 40;

// The last group whose uuid equals `uuid` exactly, or none.
std::optional<Group> FindGroupByUUID(const std::vector<Group>& groups, std::string_view uuid);
// The last group whose name equals `name` exactly (case-sensitive), or none.
std::optional<Group> FindGroupByName(const std::vector<Group>& groups, std::string_view name);
// Whether `text` has the form of a client UUID: 26 lower-case ASCII letters and digits.
bool IsGroupUUID(std::string_view text);

// The groups of an account record's list; an element that does not read as a group is an error.
Result<std::vector<Group>> GroupsFromJson(const std::vector<json::Box>& list);

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::Group);
