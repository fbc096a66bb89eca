#include "command/delete_user.h"

#include "command/finduser.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

std::string DeleteUserCommand::Synopsis() const { return "Completely remove a user."; }

std::string DeleteUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete user <user>

Completely removes a user.

Specify <user> by UUID, name, or email address.)");
}

int DeleteUserCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <user>"));
  auto user = FindAccountUser(client, positional[0]);
  if (!user) return ReturnError(user.error());
  if (!*user) return ReturnError(Error("User " + positional[0] + " not found."));
  if ((*user)->State != model::kUserSuspended) {
    return ReturnError(Error("User must be in suspended state to be deleted. Run `lmr suspend " +
                             positional[0] + "` and try again"));
  }
  if (Status st = client.DeleteUser(**user); !st) {
    return ReturnError(st.error());
  }
  return 0;
}

}  // namespace lmr::command
