#include "command/get_totp.h"

namespace lmr::command {

std::string GetTOTPCommand::Synopsis() const { return "Get the one-time password for an item."; }

std::string GetTOTPCommand::Help() const {
  return TrimHelp(R"(usage: lmr get totp <item>

Returns the current one-time password for an item using Time-based One-Time
Passwords (TOTP).

Specifiy <item> by UUID, name, or domain.)");
}

int GetTOTPCommand::Run(const std::vector<std::string>&) { return NotBuilt("get totp"); }

}  // namespace lmr::command
