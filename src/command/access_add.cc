#include "command/access_add.h"

#include "command/access.h"

namespace lmr::command {

std::string AccessAddCommand::Synopsis() const {
  return "Grant a user access to a vault or group.";
}

std::string AccessAddCommand::Help() const {
  return TrimHelp(R"(usage: lmr add <user> [<vault> | <group>]

Grants a user access to a vault or group.

Specify <user>, <vault>, and <group> by UUID or name. You can also specify
<user> by email address.)");
}

int AccessAddCommand::Run(const std::vector<std::string>& args) {
  if (Status st = ChangeAccess(Log(), args, /*grant=*/true); !st) return ReturnError(st.error());
  return 0;
}

}  // namespace lmr::command
