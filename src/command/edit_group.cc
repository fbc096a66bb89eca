/*
 * Changes a group's name, description or permissions as the flags ask. CheckModification is
 * registered to run before the session and turns away a call with no change in it; EditGroup then
 * finds the one matching group, edits a local copy and sends it back. Attributes and permissions
 * go out as separate updates, each sent only when its flags were given.
 */
#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/model/group.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kEditGroupName{"name", "<name>",
                                    "the name of the new group, for example: \"developers\""};
constexpr flag::Flag kEditGroupDescription{
    "description", "<description>",
    "the description of the new group, for example: \"development keys\""};
constexpr flag::Flag kEditGroupAddPermissions{"addpermissions", "<permission>",
                                              "give the group a permission: ProvisionPeople"};

// One flag is enough. Only presence is tested here; the permission's name is first looked at by
// AddGroupPermission in EditGroup.
Status CheckModification(const Context&) {
  if (!flag::CheckFlag(kEditGroupName) && !flag::CheckFlag(kEditGroupDescription) &&
      !flag::CheckFlag(kEditGroupAddPermissions)) {
    return Fail("No modification specified, use --help to view possible options");
  }
  return {};
}

Status EditGroup(Context& ctx) {
  const std::string& query = ctx.Positional[0];
  auto name = flag::CheckFlag(kEditGroupName);
  auto description = flag::CheckFlag(kEditGroupDescription);
  auto permission = flag::CheckFlag(kEditGroupAddPermissions);
  action::Client& client = *ctx.Client;
  auto groups = action::FindGroups(client, query);
  if (!groups) return Fail(groups.error());
  auto found = FindOneGroup(
      std::move(*groups), "found with query " + query + ", please use a UUID to specify the group",
      "Group with query " + query + " not found");
  if (!found) return Fail(found.error());
  // A reference into found, so the edits below and both update calls work on the same group
  // record.
  model::Group& group = *found;
  if (name) group.Name = *name;
  if (description) group.Desc = *description;
  if (permission) {
    // This works on the local record and comes before both requests, so a permission refused here
    // leaves the name and description on the service unchanged.
    if (Status st = action::AddGroupPermission(group, *permission); !st) {
      return Fail(st.error());
    }
  }
  if (name || description) {
    if (Status st = action::UpdateGroupAttributes(client, group); !st) {
      return Fail(st.error());
    }
  }
  // Sent second: if it fails, a new name or description sent above stays in place. With
  // --addpermissions alone this is the only update.
  if (permission) {
    if (Status st = action::UpdateGroupPermissions(client, group); !st) {
      return Fail(st.error());
    }
  }
  return {};
}

}  // namespace

const CommandRow kEditGroup = {
    .Name = "edit group",
    .Synopsis = "Edit a group in your Lumora account.",
    .Help = R"(Usage: lmr edit group <group>

The lmr edit group command edits a group in your Lumora account.

Specify <group> by name or UUID.

Optional flags:

  --name=the name of the new group, for example: "developers"
  --description=the description of the new group, for example: "development keys")",
    .Needs = Need::kSession,
    .Arguments = {"group query"},
    .Flags = {&kEditGroupName, &kEditGroupDescription, &kEditGroupAddPermissions},
    .When = CheckArguments::kBeforeSession,
    .Check = CheckModification,
    .Run = EditGroup,
};

}  // namespace lmr::command
