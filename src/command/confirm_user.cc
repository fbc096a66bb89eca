#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/provisioning.h"
#include "server/action/users.h"
#include "server/model/user.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status ConfirmUser(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto listed = FindOneUser(client, ctx.Positional[0], "User " + ctx.Positional[0] + " not found.");
  if (!listed) return Fail(listed.error());
  auto user = action::GetUser(client, listed->UUID, {model::UserAttr::kPubKey});
  if (!user) return Fail(user.error());
  if (!*user) return Fail("User " + ctx.Positional[0] + " not found.");

  // The state as the account's user list shows it, compared whole.
  const std::string& state = listed->State;
  if (state == "A") return Fail("User is already in active state.");
  if (state == "P") return Fail("Confirming a pending user is currently unsupported.");
  if (state == "2") {
    return Fail("Completing the recovery for a user is currently unsupported.");
  }
  if (state != "4") return Fail("User is not in a state that can be confirmed.");
  if (Status st = action::CompleteTransferForUser(client, *user); !st) {
    return Fail(st.error());
  }
  return {};
}

}  // namespace

// The required argument guarantees the position 0 that ConfirmUser reads.
const CommandRow kConfirmUser = {
    .Name = "confirm user",
    .Synopsis = "Confirm a user.",
    .Help = R"(usage: lmr confirm user <user>

Confirms a user.

Specify <user> by UUID, name, or email address.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>"},
    .Run = ConfirmUser,
    .Beta = true,
};

}  // namespace lmr::command
