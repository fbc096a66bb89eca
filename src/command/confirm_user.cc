#include "command/confirm_user.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/provisioning.h"
#include "server/model/user.h"
#include "server/session/session.h"

namespace lmr::command {

std::string ConfirmUserCommand::Synopsis() const { return "Confirm a user."; }

std::string ConfirmUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr confirm user <user>

Confirms a user.

Specify <user> by UUID, name, or email address.)");
}

int ConfirmUserCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  if (positional.empty()) return ReturnError(Error("Missing argument: <user>"));
  auto account = client.GetAccountInfo({model::AccountAttr::kUsers});
  if (!account) return ReturnError(account.error());
  auto listed = model::FindUser(*account, positional[0]);
  if (!listed) return ReturnError(listed.error());
  if (!*listed) return ReturnError(Error("User " + positional[0] + " not found."));
  auto user = client.GetUser((*listed)->UUID, {model::UserAttr::kPubKey});
  if (!user) return ReturnError(user.error());
  if (!*user) return ReturnError(Error("User " + positional[0] + " not found."));

  // The state as the account's user list shows it, compared whole.
  const std::string& state = (*listed)->State;
  if (state == "A") return ReturnError(Error("User is already in active state."));
  if (state == "P") return ReturnError(Error("Confirming a pending user is currently unsupported."));
  if (state == "2") {
    return ReturnError(Error("Completing the recovery for a user is currently unsupported."));
  }
  if (state != "4") return ReturnError(Error("User is not in a state that can be confirmed."));
  if (Status st = client.CompleteTransferForUser(*user); !st) {
    return ReturnError(st.error());
  }
  return 0;
}

}  // namespace lmr::command
