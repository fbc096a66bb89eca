/*
 * Deletes a user who is already suspended. DeleteUser looks the user up in a freshly fetched user
 * list, checks the state found there and only then sends the delete request.
 */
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

Status DeleteUser(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto user = FindOneUser(client, ctx.Positional[0], "User " + ctx.Positional[0] + " not found.");
  if (!user) return Fail(user.error());
  // Suspending is a separate command: any other state ends here with a hint naming it, and no
  // delete request is sent.
  if (user->State != model::kUserSuspended) {
    return Fail("User must be in suspended state to be deleted. Run `lmr suspend " +
                ctx.Positional[0] + "` and try again");
  }
  if (Status st = action::DeleteUser(client, *user); !st) {
    return Fail(st.error());
  }
  return {};
}

}  // namespace

const CommandRow kDeleteUser = {
    .Name = "delete user",
    .Synopsis = "Completely remove a user.",
    .Help = R"(usage: lmr delete user <user>

Completely removes a user.

Specify <user> by UUID, name, or email address.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>"},
    .Run = DeleteUser,
};

}  // namespace lmr::command
