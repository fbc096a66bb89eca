#include "command/list_items.h"

namespace lmr::command {

std::string ListItemsCommand::Synopsis() const { return "Get a list of items."; }

std::string ListItemsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list items [--vault=<vault>] [--include-trash]

Returns a list of items.

Specifiy <vault> by UUID or name. If no vault is specified, the items in all vaults are listed.

Optional Flags:

   --include-trash :   include items in the Trash)");
}

int ListItemsCommand::Run(const std::vector<std::string>&) { return NotBuilt("list items"); }

}  // namespace lmr::command
