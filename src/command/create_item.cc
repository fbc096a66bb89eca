#include "command/create_item.h"

namespace lmr::command {

std::string CreateItemCommand::Synopsis() const { return "Create a new item."; }

std::string CreateItemCommand::Help() const {
  return TrimHelp(R"(usage: lmr create item <category> <encodeditem> [--title=<title>] [--url=<url>]
                      [--vault=<vault>] [--tags=<tags>]

Creates an item. When you create an item, its UUID is returned.

Specify <vault> by UUID or name.

Categories are:

   Login          Bank Account      Membership         Server
   Secure Note    Database          Outdoor License    Social Security Number
   Credit Card    Driver License    Passport           Software License
   Identity       Email Account     Reward Program     Wireless Router

See also:

   lmr get template
   lmr encode)");
}

int CreateItemCommand::Run(const std::vector<std::string>&) { return NotBuilt("create item"); }

}  // namespace lmr::command
