/*
 * Builds the starting groups of a demo account through a ContentWriter, stopping at the first
 * failure. SpecOf turns DemoGroup rows into group specs, and SeedDemoGroups adds them with the
 * given owner. The recovery group has to come first, because its public key is passed along when
 * the others are added.
 */
#include "seedgroups.h"

#include <initializer_list>
#include <optional>
#include <string_view>

#include "content.h"
#include "server/model/group.h"
#include "service.h"

namespace lmr::devserver {
namespace {

struct DemoGroup {
  const char* type;
  const char* name;
  const char* desc;
  // Views a backing array that lives no longer than the braces it was written in, so a DemoGroup
  // made for one call must not be kept.
  std::initializer_list<std::string_view> permissions;
};

// The group as made: its owner is its one member, an administrator of it.
GroupSpec SpecOf(const DemoGroup& g) {
  GroupSpec spec{g.type, g.name, g.desc, 0, std::string(model::kRoleAdmin)};
  // The bits are combined by OR, starting from 0. A name without a known bit adds 0, and an empty
  // list, as for Developers, leaves 0.
  for (std::string_view n : g.permissions)
    spec.permissions |= model::GroupPermissionBit(n).value_or(0);
  return spec;
}

}  // namespace

// Groups added before a failure are not removed here; undoing them is left to the caller.
Status SeedDemoGroups(Store& store, const std::string& account_uuid, const Accessor& owner) {
  ContentWriter w(store, account_uuid);
  auto recovery = w.AddGroup(
      SpecOf({"R", "Recovery", "Can recover the accounts of people", {"Recover"}}), {owner});
  if (!recovery) return Fail(recovery.error());
  auto recovery_key = recovery->accessor.pub_key.Key();
  if (!recovery_key) return Fail(recovery_key.error());
  const DemoGroup others[] = {
      {"O",
       "Owners",
       "Administrators of the account",
       {"ViewAdminConsole", "ViewActivities",   "ViewTemplates",      "ViewPeople",
        "AddPerson",        "ChangePersonName", "SuspendPerson",      "DeletePerson",
        "ViewVaults",       "CreateVault",      "ManageTemplates",    "ManageVaults",
        "ManageGroups",     "ViewTeamSettings", "ChangeTeamSettings", "ChangeTeamAttrs",
        "ChangeTeamDomain", "SuspendTeam",      "DeleteTeam",         "ViewBilling",
        "ManageBilling"}},
      {"M", "Managers", "People who manage the team", {"ViewPeople", "AddPerson", "ViewVaults"}},
      // Found by its permission, not by its type; "S" keeps it out of reach of delete group.
      {"S", "Provision Managers", "Provisions new people", {"ProvisionPeople"}},
      {"U", "Developers", "Development keys", {}},
  };
  for (const DemoGroup& g : others) {
    auto added = w.AddGroup(SpecOf(g), {owner}, *recovery_key);
    if (!added) return Fail(added.error());
  }
  return {};
}

}  // namespace lmr::devserver
