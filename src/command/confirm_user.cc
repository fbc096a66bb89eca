#include "command/confirm_user.h"

namespace lmr::command {

std::string ConfirmUserCommand::Synopsis() const { return "Confirm a user."; }

std::string ConfirmUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr confirm user <user>

Confirms a user.

Specify <user> by UUID, name, or email address.)");
}

int ConfirmUserCommand::Run(const std::vector<std::string>&) { return NotBuilt("confirm user"); }

}  // namespace lmr::command
