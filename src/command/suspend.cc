#include "command/finduser.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status Suspend(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto user = FindAccountUser(client, ctx.Positional[0]);
  if (!user) return Fail(user.error());
  if (!*user) return Fail("User " + ctx.Positional[0] + " not found.");
  if (Status st = client.SuspendUser(**user); !st) {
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
