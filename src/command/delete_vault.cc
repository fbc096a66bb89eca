#include "command/delete_vault.h"

namespace lmr::command {

std::string DeleteVaultCommand::Synopsis() const { return "Remove a vault."; }

std::string DeleteVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete vault <vault>

Removes a vault.

Specify <vault> by UUID or name.)");
}

int DeleteVaultCommand::Run(const std::vector<std::string>&) { return NotBuilt("delete vault"); }

}  // namespace lmr::command
