#include "command/reactivate.h"

#include "command/finduser.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

std::string ReactivateCommand::Synopsis() const { return "Reactivate a suspended user."; }

std::string ReactivateCommand::Help() const {
  return TrimHelp(R"(usage: lmr reactivate <user>

Reactivates a suspended user.

Specify <user> by UUID, name, or email address.)");
}

int ReactivateCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <user>"));
  auto user = FindAccountUser(client, positional[0]);
  if (!user) return ReturnError(user.error());
  if (!*user) return ReturnError(Error("User " + positional[0] + " not found."));
  if (Status st = client.ReactivateUser(**user); !st) {
    return ReturnError(st.error());
  }
  return 0;
}

}  // namespace lmr::command
