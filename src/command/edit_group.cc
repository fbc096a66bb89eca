#include "command/edit_group.h"

namespace lmr::command {

std::string EditGroupCommand::Synopsis() const { return "Edit a group in your Lumora account."; }

std::string EditGroupCommand::Help() const {
  return TrimHelp(R"(Usage: lmr edit group <group>

The lmr edit group command edits a group in your Lumora account.

Specify <group> by name or UUID.

Optional flags:

  --name=the name of the new group, for example: "developers"
  --description=the description of the new group, for example: "development keys")");
}

int EditGroupCommand::Run(const std::vector<std::string>&) { return NotBuilt("edit group"); }

}  // namespace lmr::command
