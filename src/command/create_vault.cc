#include "command/create_vault.h"

namespace lmr::command {

std::string CreateVaultCommand::Synopsis() const { return "Create a new vault."; }

std::string CreateVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr create vault <name>

Creates a new vault.)");
}

int CreateVaultCommand::Run(const std::vector<std::string>&) { return NotBuilt("create vault"); }

}  // namespace lmr::command
