#include "command/create_user.h"

namespace lmr::command {

std::string CreateUserCommand::Synopsis() const { return "Create a new user."; }

std::string CreateUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr create user <emailaddress> <firstname> <lastname>

Creates a new user.)");
}

int CreateUserCommand::Run(const std::vector<std::string>&) { return NotBuilt("create user"); }

}  // namespace lmr::command
