#include "command/edit_user.h"

#include "command/finduser.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

std::string EditUserCommand::Synopsis() const {
  return "Edit the name or travel mode state of a user";
}

std::string EditUserCommand::Help() const {
  return TrimHelp(
      R"(usage: lmr edit <user> [--firstname=<firstname>] [--lastname=<lastname>] [--travelmode=<on|off>]

Edits the name of a user.

Specify <user> by UUID, name, or email address. At least one of <firstname>, <lastname> or <travelmode> must be included.)");
}

int EditUserCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <user>"));
  const std::optional<std::string> firstName = flag::CheckFlag("firstname");
  const std::optional<std::string> lastName = flag::CheckFlag("lastname");
  const std::optional<std::string> travelMode = flag::CheckFlag("travelmode");
  if (!firstName && !lastName && !travelMode) {
    return ReturnError(
        Error("The --firstname and/or --lastname and/or --travelmode flag must be used"));
  }
  if (travelMode && *travelMode != "on" && *travelMode != "off") {
    return ReturnError(Error("The --travelmode flag must be either 'on' or 'off'"));
  }

  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto found = FindAccountUser(client, positional[0]);
  if (!found) return ReturnError(found.error());
  if (!*found) return ReturnError(Error("Unable to find user with query " + positional[0]));
  auto user = RefetchUserWithPubKey(client, **found);
  if (!user) return ReturnError(user.error());

  // The name goes first; a travel-mode failure afterwards leaves the new name in place.
  if (firstName || lastName) {
    model::Person person = model::PersonFromUser(*user);
    if (firstName) person.FirstName = *firstName;
    if (lastName) person.LastName = *lastName;
    if (Status st = client.ChangePersonName(person); !st) {
      return ReturnError(st.error());
    }
  }
  if (travelMode) {
    if (Status st = client.ChangePersonTravelMode(user->UUID, *travelMode == "on");
        !st) {
      return ReturnError(st.error());
    }
  }
  return 0;
}

}  // namespace lmr::command
