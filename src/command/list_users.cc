#include "command/signedin.h"
#include "command/table.h"
#include "server/action/client.h"
#include "server/action/users.h"
#include "server/model/user.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status ListUsers(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto users = action::GetUsers(client, "", "", "");
  if (!users) return Fail(users.error());
  ctx.Out << json::Marshal(*users) << "\n";
  return {};
}

}  // namespace

// A session is enough, because the handler reads the client but not ctx.SignedIn; using key sets
// or vaults here would need a different value.
const CommandRow kListUsers = {
    .Name = "list users",
    .Synopsis = "Get the list of users.",
    .Help = R"(usage: lmr list users

Returns the list of users.)",
    .Needs = Need::kSession,
    .Run = ListUsers,
};

}  // namespace lmr::command
