#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/provisioning.h"
#include "server/update/update.h"

namespace lmr::command {

namespace {

Status AcceptUser(Context& ctx) {
  const std::vector<std::string>& positional = ctx.Positional;
  action::Client client(ctx.Log, update::LatestDownloadURL);
  auto creds = action::AcceptUserTransfer(client, positional[0], positional[3], positional[1],
                                          positional[2]);
  if (!creds) return Fail(creds.error());
  // The only place the new credentials ever appear.
  ctx.Out << "Master Password: " << creds->MasterPassword.view() << "\n"
          << "Secret Key: " << creds->SecretKey.view() << "\n";
  return {};
}

}  // namespace

// Listing all four arguments makes a short command line fail before AcceptUser indexes positions 0
// to 3.
const CommandRow kAcceptUser = {
    .Name = "accept user",
    .Synopsis = "Accept an account invite.",
    .Help =
        "usage: lmr accept user <email> <uuid> <token> <url>\n"
        "\t\n"
        "Accepts a user account, outputs MP and SK.",
    .Needs = Need::kNothing,
    .Arguments = {"<email>", "<uuid>", "<token>", "<url>"},
    .SecretArguments = {false, false, true},  // the invitation's token
    .Run = AcceptUser,
    .Beta = true,
};

}  // namespace lmr::command
