#include "command/get_account.h"

namespace lmr::command {

std::string GetAccountCommand::Synopsis() const { return "Get details about your account."; }

std::string GetAccountCommand::Help() const {
  return TrimHelp(R"(usage: lmr get account

Returns details about your account.)");
}

int GetAccountCommand::Run(const std::vector<std::string>&) { return NotBuilt("get account"); }

}  // namespace lmr::command
