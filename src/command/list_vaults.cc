#include "command/list_vaults.h"

namespace lmr::command {

std::string ListVaultsCommand::Synopsis() const { return "Get the list of vaults."; }

std::string ListVaultsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list vaults

Returns the list of vaults.)");
}

int ListVaultsCommand::Run(const std::vector<std::string>&) { return NotBuilt("list vaults"); }

}  // namespace lmr::command
