#include "command/delete_item.h"

namespace lmr::command {

std::string DeleteItemCommand::Synopsis() const { return "Move an item to the Trash."; }

std::string DeleteItemCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete item <item> [--vault=<vault>]

Moves an item to the Trash.

Specify <item> by UUID, name, or email address. Optionally, specify <vault> by
UUID or name.)");
}

int DeleteItemCommand::Run(const std::vector<std::string>&) { return NotBuilt("delete item"); }

}  // namespace lmr::command
