/*
 * Creates a user in two service steps and prints the created user as JSON. CreateUser checks its
 * arguments itself, creates the user record, then starts the transfer for it; kCreateUser hands
 * the function to the command table.
 */
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/provisioning.h"
#include "server/model/user.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kCreateUserLanguage{"language", "<language>",
                                         "the language of the invitation; without it, en"};

Status CreateUser(Context& ctx) {
  action::Client& client = *ctx.Client;
  // The three names come first; flags follow them and are not skipped here.
  constexpr std::string_view kNames[] = {"<emailaddress>", "<firstname>", "<lastname>"};
  const std::vector<std::string>& args = ctx.Args;
  // args[0] to args[2] are read below, so this check has to come first.
  if (Status st = RequireArguments(args, kNames); !st) return st;
  std::string language = flag::CheckFlag(kCreateUserLanguage).value_or("en");
  auto user = action::CreateTransferUser(client, args[0], args[1], args[2], language);
  if (!user) return Fail(user.error());
  // Output waits until the transfer has started: a failure here is reported although the create
  // call has already succeeded.
  if (Status st = action::StartTransfer(client, *user); !st) {
    return Fail(st.error());
  }
  ctx.Out << json::Marshal(*user) << "\n";
  return {};
}

}  // namespace

const CommandRow kCreateUser = {
    .Name = "create user",
    .Synopsis = "Create a new user.",
    .Help = R"(usage: lmr create user <emailaddress> <firstname> <lastname>

Creates a new user.)",
    .Needs = Need::kSession,
    .Flags = {&kCreateUserLanguage},
    .Run = CreateUser,
    .Beta = true,
};

}  // namespace lmr::command
