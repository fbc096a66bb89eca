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

Status Reactivate(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto user = FindOneUser(client, ctx.Positional[0], "User " + ctx.Positional[0] + " not found.");
  if (!user) return Fail(user.error());
  if (Status st = action::ReactivateUser(client, *user); !st) {
    return Fail(st.error());
  }
  return {};
}

}  // namespace

const CommandRow kReactivate = {
    .Name = "reactivate",
    .Synopsis = "Reactivate a suspended user.",
    .Help = R"(usage: lmr reactivate <user>

Reactivates a suspended user.

Specify <user> by UUID, name, or email address.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>"},
    .Run = Reactivate,
};

}  // namespace lmr::command
