#include "command/delete_group.h"

namespace lmr::command {

std::string DeleteGroupCommand::Synopsis() const { return "Remove a group."; }

std::string DeleteGroupCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete group <group>

Removes a group.

Specifiy <group> by UUID or name.)");
}

int DeleteGroupCommand::Run(const std::vector<std::string>&) { return NotBuilt("delete group"); }

}  // namespace lmr::command
