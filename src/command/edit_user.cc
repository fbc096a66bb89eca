#include "command/edit_user.h"

namespace lmr::command {

std::string EditUserCommand::Synopsis() const {
  return "Edit the name or travel mode state of a user";
}

std::string EditUserCommand::Help() const {
  return TrimHelp(
      R"(usage: lmr edit <user> [--firstname=<firstname>] [--lastname=<lastname>] [--travelmode=<on|off>]

Edits the name of a user.

Specify <user> by UUID, name, or email address. At least one of <firstname>, <lastname> or <travelmode> must be included.)");
}

int EditUserCommand::Run(const std::vector<std::string>&) { return NotBuilt("edit user"); }

}  // namespace lmr::command
