#include "command/get_item.h"

namespace lmr::command {

std::string GetItemCommand::Synopsis() const { return "Get item details."; }

std::string GetItemCommand::Help() const {
  return TrimHelp(R"(usage: lmr get item <item> [--vault=<vault>] [--include-trash]

Returns details about an item.

Specifiy <item> by UUID, name, or domain. Optionally, specifiy <vault> by UUID
or name.

Optional Flags:

   --include-trash :   include items in the Trash)");
}

int GetItemCommand::Run(const std::vector<std::string>&) { return NotBuilt("get item"); }

}  // namespace lmr::command
