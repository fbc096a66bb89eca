#include "command/list_groups.h"

namespace lmr::command {

std::string ListGroupsCommand::Synopsis() const { return "Get the list of groups."; }

std::string ListGroupsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list groups

Returns the list of groups.)");
}

int ListGroupsCommand::Run(const std::vector<std::string>&) { return NotBuilt("list groups"); }

}  // namespace lmr::command
