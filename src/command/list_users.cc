#include "command/list_users.h"

namespace lmr::command {

std::string ListUsersCommand::Synopsis() const { return "Get the list of users."; }

std::string ListUsersCommand::Help() const {
  return TrimHelp(R"(usage: lmr list users

Returns the list of users.)");
}

int ListUsersCommand::Run(const std::vector<std::string>&) { return NotBuilt("list users"); }

}  // namespace lmr::command
