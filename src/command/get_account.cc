#include "command/get_account.h"

#include "command/signedin.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

std::string GetAccountCommand::Synopsis() const { return "Get details about your account."; }

std::string GetAccountCommand::Help() const {
  return TrimHelp(R"(usage: lmr get account

Returns details about your account.)");
}

int GetAccountCommand::Run(const std::vector<std::string>&) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto info = client.GetAccountInfo({});
  if (!info) return ReturnError(info.error());
  Out() << info->String() << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
