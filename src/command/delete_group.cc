#include "command/delete_group.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/session/session.h"

namespace lmr::command {

std::string DeleteGroupCommand::Synopsis() const { return "Remove a group."; }

std::string DeleteGroupCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete group <group>

Removes a group.

Specifiy <group> by UUID or name.)");
}

int DeleteGroupCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <group>"));
  const std::string& query = positional[0];
  auto account = client.GetAccountInfo({model::AccountAttr::kGroups});
  if (!account) return ReturnError(account.error());
  auto groups = action::AccountGroups(*account);
  if (!groups) return ReturnError(groups.error());
  // Only an exact name or UUID names a group to delete.
  auto group = model::FindGroupByName(*groups, query);
  if (!group) group = model::FindGroupByUUID(*groups, query);
  if (!group) return ReturnError(Error("Group '" + query + "' not found."));
  if (group->Type != model::kGroupTypeUserCreated) {
    return ReturnError(Error("Only user created groups can be deleted."));
  }
  if (Status st = client.DeleteGroup(*group); !st) {
    return ReturnError(st.error());
  }
  return 0;
}

}  // namespace lmr::command
