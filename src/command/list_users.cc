#include "command/list_users.h"

#include "command/signedin.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

std::string ListUsersCommand::Synopsis() const { return "Get the list of users."; }

std::string ListUsersCommand::Help() const {
  return TrimHelp(R"(usage: lmr list users

Returns the list of users.)");
}

int ListUsersCommand::Run(const std::vector<std::string>&) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto users = client.GetUsers("", "", "");
  if (!users) return ReturnError(users.error());
  Out() << json::Marshal(*users) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
