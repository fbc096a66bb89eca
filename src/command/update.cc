#include "command/update.h"

namespace lmr::command {

std::string UpdateCommand::Synopsis() const { return "Check for updates."; }

std::string UpdateCommand::Help() const {
  return TrimHelp(R"(usage: lmr update

Checks for updates. If a newer version is available, a link to download the latest version is returned.)");
}

int UpdateCommand::Run(const std::vector<std::string>&) { return NotBuilt("update"); }

}  // namespace lmr::command
