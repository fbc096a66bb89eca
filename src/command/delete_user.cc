#include "command/delete_user.h"

namespace lmr::command {

std::string DeleteUserCommand::Synopsis() const { return "Completely remove a user."; }

std::string DeleteUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete user <user>

Completely removes a user.

Specify <user> by UUID, name, or email address.)");
}

int DeleteUserCommand::Run(const std::vector<std::string>&) { return NotBuilt("delete user"); }

}  // namespace lmr::command
