#include "command/suspend.h"

namespace lmr::command {

std::string SuspendCommand::Synopsis() const { return "Suspend a user."; }

std::string SuspendCommand::Help() const {
  return TrimHelp(R"(usage: lmr suspend <user>

Suspends a user.

Specify <user> by UUID, name, or email address.)");
}

int SuspendCommand::Run(const std::vector<std::string>&) { return NotBuilt("suspend"); }

}  // namespace lmr::command
