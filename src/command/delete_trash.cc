#include "command/delete_trash.h"

namespace lmr::command {

std::string DeleteTrashCommand::Synopsis() const { return "Empties the trash for a given vault."; }

std::string DeleteTrashCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete trash <vault>

Empties the trash for a given vault.

Specify <vault> by UUID or name.)");
}

int DeleteTrashCommand::Run(const std::vector<std::string>&) { return NotBuilt("delete trash"); }

}  // namespace lmr::command
