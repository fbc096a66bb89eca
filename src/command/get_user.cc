#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/model/user.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kGetUserMe{"me", "", "get the signed-in user instead of <user>"};
constexpr flag::Flag kGetUserPublicKey{"publickey", "", "returns the user's public key"};
constexpr flag::Flag kGetUserFingerprint{"fingerprint", "",
                                         "returns the user's public key fingerprint"};

Status GetUser(Context& ctx) {
  action::Client& client = *ctx.Client;
  const bool me = flag::CheckFlag(kGetUserMe).has_value();
  if (!me && ctx.Positional.empty()) return Fail("Missing argument: <user>");
  const bool publicKey = flag::CheckFlag(kGetUserPublicKey).has_value();
  const bool fingerprint = flag::CheckFlag(kGetUserFingerprint).has_value();
  if (publicKey && fingerprint) {
    return Fail("Only one of --publickey or --fingerprint can be used at once");
  }

  std::optional<model::User> user;
  if (me) {
    auto account =
        action::GetAccountInfo(client, {model::AccountAttr::kUsers, model::AccountAttr::kMe});
    if (!account) return Fail(account.error());
    auto found = model::MeOf(*account);
    if (!found) return Fail(found.error());
    if (!*found) return Fail("the account record names no signed-in user");
    user = std::move(*found);
    user->VaultAccess.clear();
  } else {
    auto found =
        FindOneUser(client, ctx.Positional[0], "User " + ctx.Positional[0] + " not found.");
    if (!found) return Fail(found.error());
    user = std::move(*found);
  }

  if (publicKey || fingerprint) {
    auto full = RefetchUserWithPubKey(client, *user);
    if (!full) return Fail(full.error());
    if (publicKey) {
      ctx.Out << full->PubKey.ToJSON() << "\n";
    } else {
      ctx.Out << full->PubKey.Fingerprint().Legible << "\n";
    }
  } else {
    ctx.Out << json::Marshal(*user) << "\n";
  }
  return {};
}

}  // namespace

const CommandRow kGetUser = {
    .Name = "get user",
    .Synopsis = "Get details about a user.",
    .Help = R"(usage: lmr get user <user> [--publickey] [--fingerprint]

Returns details about a user.

Specify <user> by UUID, name, or email address.

Optional Flags:

   --publickey     returns the user's public key
   --fingerprint   returns the user's public key fingerprint)",
    .Needs = Need::kSession,
    .Flags = {&kGetUserMe, &kGetUserPublicKey, &kGetUserFingerprint},
    .Run = GetUser,
};

}  // namespace lmr::command
