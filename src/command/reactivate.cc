#include "command/reactivate.h"

namespace lmr::command {

std::string ReactivateCommand::Synopsis() const { return "Reactivate a suspended user."; }

std::string ReactivateCommand::Help() const {
  return TrimHelp(R"(usage: lmr reactivate <user>

Reactivates a suspended user.

Specify <user> by UUID, name, or email address.)");
}

int ReactivateCommand::Run(const std::vector<std::string>&) { return NotBuilt("reactivate"); }

}  // namespace lmr::command
