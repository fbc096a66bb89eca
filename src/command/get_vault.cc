#include "command/get_vault.h"

namespace lmr::command {

std::string GetVaultCommand::Synopsis() const { return "Get details about a vault."; }

std::string GetVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr get vault <vault>

Returns details about a vault.

Specify <vault> by UUID or name.)");
}

int GetVaultCommand::Run(const std::vector<std::string>&) { return NotBuilt("get vault"); }

}  // namespace lmr::command
