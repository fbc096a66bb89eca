#include "command/accept_user.h"

namespace lmr::command {

std::string AcceptUserCommand::Synopsis() const { return "Accept an account invite."; }

std::string AcceptUserCommand::Help() const {
  return TrimHelp(
      "usage: lmr accept user <email> <uuid> <token> <url>\n"
      "\t\n"
      "Accepts a user account, outputs MP and SK.");
}

int AcceptUserCommand::Run(const std::vector<std::string>&) { return NotBuilt("accept user"); }

}  // namespace lmr::command
