#include "command/create_group.h"

namespace lmr::command {

std::string CreateGroupCommand::Synopsis() const { return "Create a group."; }

std::string CreateGroupCommand::Help() const {
  return TrimHelp(R"(usage: lmr create group <name>

Creates a group. When you create a group, its UUID is returned.)");
}

int CreateGroupCommand::Run(const std::vector<std::string>&) { return NotBuilt("create group"); }

}  // namespace lmr::command
