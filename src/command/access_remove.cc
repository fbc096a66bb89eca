#include "command/access_remove.h"

#include "command/access.h"

namespace lmr::command {

std::string AccessRemoveCommand::Synopsis() const {
  return "Revoke a user's access to a vault or group.";
}

std::string AccessRemoveCommand::Help() const {
  return TrimHelp(R"(usage: lmr remove <user> [<vault> | <group>]

Revokes a user's access to a vault or group.

Specify <user>, <vault>, and <group> by UUID or name. You can also specify
<user> by email address.)");
}

int AccessRemoveCommand::Run(const std::vector<std::string>& args) {
  if (Status st = ChangeAccess(Log(), args, /*grant=*/false); !st) return ReturnError(st.error());
  return 0;
}

}  // namespace lmr::command
