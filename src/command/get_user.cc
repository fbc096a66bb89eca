#include "command/get_user.h"

namespace lmr::command {

std::string GetUserCommand::Synopsis() const { return "Get details about a user."; }

std::string GetUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr get user <user> [--publickey] [--fingerprint]

Returns details about a user.

Specify <user> by UUID, name, or email address.

Optional Flags:

   --publickey     returns the user's public key
   --fingerprint   returns the user's public key fingerprint)");
}

int GetUserCommand::Run(const std::vector<std::string>&) { return NotBuilt("get user"); }

}  // namespace lmr::command
