#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/users.h"
#include "server/model/user.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status Suspend(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto user = FindOneUser(client, ctx.Positional[0], "User " + ctx.Positional[0] + " not found.");
  if (!user) return Fail(user.error());
  if (Status st = action::SuspendUser(client, *user); !st) {
    return Fail(st.error());
  }
  return {};
}

}  // namespace

const CommandRow kSuspend = {
    .Name = "suspend",
    .Synopsis = "Suspend a user.",
    .Help = R"(usage: lmr suspend <user>

Suspends a user.

Specify <user> by UUID, name, or email address.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>"},
    .Run = Suspend,
};

}  // namespace lmr::command
