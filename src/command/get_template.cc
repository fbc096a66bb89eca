#include "command/get_template.h"

namespace lmr::command {

std::string GetTemplateCommand::Synopsis() const { return "Get an item template."; }

std::string GetTemplateCommand::Help() const {
  return TrimHelp(R"(usage: lmr get template <category>

Returns the template for an item category.

Categories are:

   Login          Bank Account      Membership         Server
   Secure Note    Database          Outdoor License    Social Security Number
   Credit Card    Driver License    Passport           Software License
   Identity       Email Account     Reward Program     Wireless Router

See also:

   lmr encode
   lmr create item)");
}

int GetTemplateCommand::Run(const std::vector<std::string>&) { return NotBuilt("get template"); }

}  // namespace lmr::command
