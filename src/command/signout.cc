#include "command/signout.h"

namespace lmr::command {

std::string SignoutCommand::Synopsis() const { return "Sign out of your Lumora account."; }

std::string SignoutCommand::Help() const {
  return TrimHelp(R"(usage: lmr signout

Signs out of your Lumora account.)");
}

int SignoutCommand::Run(const std::vector<std::string>&) { return NotBuilt("signout"); }

}  // namespace lmr::command
