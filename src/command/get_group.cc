#include "command/get_group.h"

namespace lmr::command {

std::string GroupCommand::Synopsis() const { return "Get details about a group."; }

std::string GroupCommand::Help() const {
  return TrimHelp(R"(usage: lmr get group <group>

Returns details about a group.

Specify <group> by UUID or name.)");
}

int GroupCommand::Run(const std::vector<std::string>&) { return NotBuilt("get group"); }

}  // namespace lmr::command
