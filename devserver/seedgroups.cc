#include "seedgroups.h"

#include <optional>
#include <initializer_list>
#include <string_view>

#include "crypto/keyset.h"
#include "db/groups.h"
#include "json/json.h"
#include "server/model/group.h"
#include "service.h"

namespace lmr::devserver {
namespace {

struct GroupSpec {
  const char* type;
  const char* name;
  const char* desc;
  std::initializer_list<std::string_view> permissions;
};

std::uint64_t Bits(std::initializer_list<std::string_view> names) {
  std::uint64_t bits = 0;
  for (std::string_view n : names) bits |= model::GroupPermissionBit(n).value_or(0);
  return bits;
}

// Stores one group with its owner's membership; gives the group's public key.
Result<jwk::PubKey> AddGroup(Store& store, const std::string& account, const GroupSpec& spec,
                             const Accessor& owner, const std::optional<jwk::PubKey>& recovery) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  const Time now = Time::Now();
  model::Group g;
  g.UUID = NewId();
  g.Type = spec.type;
  g.Name = spec.name;
  g.Desc = spec.desc;
  g.CreatedAt = now;
  g.UpdatedAt = now;
  g.ActiveKeysetUUID = set->KID;
  g.AttrVersion = 1;
  g.State = "A";
  g.Permissions = Bits(spec.permissions);
  g.PubKey = jwk::PubKeyMsgFromPubKey(set->KeyPair);
  // The recovery group's own key set is sealed to itself: it has no one above it.
  const jwk::PubKey& sealer = recovery ? *recovery : static_cast<const jwk::PubKey&>(set->KeyPair);
  auto recoverable = crypto::EncryptKeySetWithPubKey(*set, sealer);
  if (!recoverable) return Fail(recoverable.error());
  g.RecoverableGroupKeyset = std::move(*recoverable);
  if (Status st = db::InsertGroup(store, {g.UUID, account, json::Marshal(g)}); !st) {
    return Fail(st.error());
  }
  auto owner_key = owner.pub_key.Key();
  if (!owner_key) return Fail(owner_key.error());
  auto copy = crypto::EncryptKeySetWithPubKey(*set, *owner_key);
  if (!copy) return Fail(copy.error());
  if (Status st = db::InsertMember(store, {.group_uuid = g.UUID,
                                           .user_uuid = owner.uuid,
                                           .role = "A",
                                           .keyset = json::Marshal(*copy),
                                           .created_at = now.Format()});
      !st) {
    return Fail(st.error());
  }
  return static_cast<jwk::PubKey>(set->KeyPair);
}

}  // namespace

Status SeedDemoGroups(Store& store, const std::string& account_uuid, const Accessor& owner) {
  auto recovery = AddGroup(store, account_uuid,
                           {"R", "Recovery", "Can recover the accounts of people", {"Recover"}},
                           owner, std::nullopt);
  if (!recovery) return Fail(recovery.error());
  const GroupSpec others[] = {
      {"O",
       "Owners",
       "Administrators of the account",
       {"ViewAdminConsole", "ViewActivities", "ViewTemplates", "ViewPeople", "AddPerson",
        "ChangePersonName", "SuspendPerson", "DeletePerson", "ViewVaults", "CreateVault",
        "ManageTemplates", "ManageVaults", "ManageGroups", "ViewTeamSettings",
        "ChangeTeamSettings", "ChangeTeamAttrs", "ChangeTeamDomain", "SuspendTeam", "DeleteTeam",
        "ViewBilling", "ManageBilling"}},
      {"M", "Managers", "People who manage the team", {"ViewPeople", "AddPerson", "ViewVaults"}},
      // Found by its permission, not by its type; "S" keeps it out of reach of delete group.
      {"S", "Provision Managers", "Provisions new people", {"ProvisionPeople"}},
      {"U", "Developers", "Development keys", {}},
  };
  for (const GroupSpec& spec : others) {
    auto added = AddGroup(store, account_uuid, spec, owner, *recovery);
    if (!added) return Fail(added.error());
  }
  return {};
}

}  // namespace lmr::devserver
