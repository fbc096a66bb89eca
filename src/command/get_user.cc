#include "command/get_user.h"

#include "command/finduser.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

std::string GetUserCommand::Synopsis() const { return "Get details about a user."; }

std::string GetUserCommand::Help() const {
  return TrimHelp(R"(usage: lmr get user <user> [--publickey] [--fingerprint]

Returns details about a user.

Specify <user> by UUID, name, or email address.

Optional Flags:

   --publickey     returns the user's public key
   --fingerprint   returns the user's public key fingerprint)");
}

int GetUserCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  const bool me = flag::CheckFlag("me").has_value();
  if (!me && positional.empty()) return ReturnError(Error("Missing argument: <user>"));
  const bool publicKey = flag::CheckFlag("publickey").has_value();
  const bool fingerprint = flag::CheckFlag("fingerprint").has_value();
  if (publicKey && fingerprint) {
    return ReturnError(Error("Only one of --publickey or --fingerprint can be used at once"));
  }

  std::optional<model::User> user;
  if (me) {
    auto account = client.GetAccountInfo({model::AccountAttr::kUsers, model::AccountAttr::kMe});
    if (!account) return ReturnError(account.error());
    auto found = model::MeOf(*account);
    if (!found) return ReturnError(found.error());
    if (!*found) return ReturnError(Error("the account record names no signed-in user"));
    user = std::move(*found);
    user->VaultAccess.clear();
  } else {
    auto found = FindAccountUser(client, positional[0]);
    if (!found) return ReturnError(found.error());
    if (!*found) return ReturnError(Error("User " + positional[0] + " not found."));
    user = std::move(*found);
  }

  if (publicKey || fingerprint) {
    auto full = RefetchUserWithPubKey(client, *user);
    if (!full) return ReturnError(full.error());
    if (publicKey) {
      Out() << full->PubKey.ToJSON() << "\n";
    } else {
      Out() << full->PubKey.Fingerprint().Legible << "\n";
    }
  } else {
    Out() << json::Marshal(*user) << "\n";
  }
  Out().flush();
  return 0;
}

}  // namespace lmr::command
