/*
 * Deletes one user-created group picked by exact name or UUID. DeleteGroup fetches the account's
 * groups, picks a match from that list and checks its type before it sends the delete request.
 */
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status DeleteGroup(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  auto account = action::GetAccountInfo(client, {model::AccountAttr::kGroups});
  if (!account) return Fail(account.error());
  auto groups = action::AccountGroups(*account);
  if (!groups) return Fail(groups.error());
  // Only an exact name or UUID names a group to delete.
  auto group = model::FindGroupByName(*groups, query);
  // The name is tried first: a query that is one group's name and another's UUID picks the group
  // with that name.
  if (!group) group = model::FindGroupByUUID(*groups, query);
  if (!group) return Fail("Group '" + query + "' not found.");
  // Checked here so that groups of other types are refused before a delete request goes out.
  if (group->Type != model::kGroupTypeUserCreated) {
    return Fail("Only user created groups can be deleted.");
  }
  if (Status st = action::DeleteGroup(client, *group); !st) {
    return Fail(st.error());
  }
  return {};
}

}  // namespace

const CommandRow kDeleteGroup = {
    .Name = "delete group",
    .Synopsis = "Remove a group.",
    .Help = R"(usage: lmr delete group <group>

Removes a group.

Specifiy <group> by UUID or name.)",
    .Needs = Need::kSession,
    .Arguments = {"<group>"},
    .Run = DeleteGroup,
};

}  // namespace lmr::command
