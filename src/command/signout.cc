#include "command/signout.h"

#include "command/signedin.h"
#include "server/action/client.h"
#include "server/action/signin.h"
#include "server/session/session.h"

namespace lmr::command {

std::string SignoutCommand::Synopsis() const { return "Sign out of your Lumora account."; }

std::string SignoutCommand::Help() const {
  return TrimHelp(R"(usage: lmr signout

Signs out of your Lumora account.)");
}

int SignoutCommand::Run(const std::vector<std::string>&) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  if (Status st = client.Signout(); !st) return ReturnError(st.error());
  const std::string name = session::SessionFileName(resumed->Key);
  auto removed = resumed->Dir.Remove(name);
  if (!removed) return ReturnError(removed.error());
  if (!*removed) {
    return ReturnError(
        Error("remove " + resumed->Dir.Path() + "/" + name + ": no such file or directory"));
  }
  return 0;
}

}  // namespace lmr::command
