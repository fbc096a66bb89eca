#include "command/accept_user.h"

#include "flag/flag.h"
#include "server/action/client.h"
#include "server/update/update.h"

namespace lmr::command {

std::string AcceptUserCommand::Synopsis() const { return "Accept an account invite."; }

std::string AcceptUserCommand::Help() const {
  return TrimHelp(
      "usage: lmr accept user <email> <uuid> <token> <url>\n"
      "\t\n"
      "Accepts a user account, outputs MP and SK.");
}

int AcceptUserCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  constexpr const char* kNames[] = {"<email>", "<uuid>", "<token>", "<url>"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (positional.size() <= i) {
      return ReturnError(Error(std::string("Missing argument: ") + kNames[i]));
    }
  }
  action::Client client(Log(), update::LatestDownloadURL);
  auto creds = client.AcceptUserTransfer(positional[0], positional[3], positional[1],
                                         positional[2]);
  if (!creds) return ReturnError(creds.error());
  // The only place the new credentials ever appear.
  Out() << "Master Password: " << creds->MasterPassword.view() << "\n"
        << "Secret Key: " << creds->SecretKey.view() << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
