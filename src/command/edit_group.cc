#include "command/edit_group.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/session/session.h"

namespace lmr::command {

std::string EditGroupCommand::Synopsis() const { return "Edit a group in your Lumora account."; }

std::string EditGroupCommand::Help() const {
  return TrimHelp(R"(Usage: lmr edit group <group>

The lmr edit group command edits a group in your Lumora account.

Specify <group> by name or UUID.

Optional flags:

  --name=the name of the new group, for example: "developers"
  --description=the description of the new group, for example: "development keys")");
}

int EditGroupCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: group query"));
  const std::string& query = positional[0];
  auto name = flag::CheckFlag("name");
  auto description = flag::CheckFlag("description");
  auto permission = flag::CheckFlag("addpermissions");
  if (!name && !description && !permission) {
    return ReturnError(Error("No modification specified, use --help to view possible options"));
  }
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto groups = client.FindGroups(query);
  if (!groups) return ReturnError(groups.error());
  if (groups->size() > 1) {
    return ReturnError(Error(std::to_string(groups->size()) + " groups found with query " + query +
                             ", please use a UUID to specify the group"));
  }
  if (groups->empty()) return ReturnError(Error("Group with query " + query + " not found"));
  model::Group& group = groups->front();
  if (name) group.Name = *name;
  if (description) group.Desc = *description;
  if (permission) {
    if (Status st = action::AddGroupPermission(group, *permission); !st) {
      return ReturnError(st.error());
    }
  }
  if (name || description) {
    if (Status st = client.UpdateGroupAttributes(group); !st) {
      return ReturnError(st.error());
    }
  }
  if (permission) {
    if (Status st = client.UpdateGroupPermissions(group); !st) {
      return ReturnError(st.error());
    }
  }
  return 0;
}

}  // namespace lmr::command
