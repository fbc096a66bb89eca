#include "command/create_user.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/provisioning.h"
#include "server/session/session.h"

namespace lmr::command {

std::string CreateUserCommand::Synopsis() const { return "Create a new user."; }

std::string CreateUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr create user <emailaddress> <firstname> <lastname>

Creates a new user.)");
}

int CreateUserCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  // The three names come first; flags follow them and are not skipped here.
  constexpr const char* kNames[] = {"<emailaddress>", "<firstname>", "<lastname>"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (args.size() <= i) return ReturnError(Error(std::string("Missing argument: ") + kNames[i]));
  }
  std::string language = flag::CheckFlag("language").value_or("en");
  auto user = client.CreateTransferUser(args[0], args[1], args[2], language);
  if (!user) return ReturnError(user.error());
  if (Status st = client.StartTransfer(*user); !st) {
    return ReturnError(st.error());
  }
  Out() << json::Marshal(*user) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
