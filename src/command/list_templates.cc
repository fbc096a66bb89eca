#include "command/list_templates.h"

namespace lmr::command {

std::string ListTemplatesCommand::Synopsis() const { return "Get the list of templates."; }

std::string ListTemplatesCommand::Help() const {
  return TrimHelp(R"(usage: lmr list templates

Returns the list of templates.)");
}

int ListTemplatesCommand::Run(const std::vector<std::string>&) {
  return NotBuilt("list templates");
}

}  // namespace lmr::command
