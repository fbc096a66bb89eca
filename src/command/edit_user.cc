/*
 * Changes a user's name, travel mode or both. CheckChanges is registered to run before the session
 * and settles which flag values are acceptable; EditUser relies on that, finds the user, fetches
 * the full record and sends one request for the name and one for travel mode, as needed.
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

// The flags this command reads.
constexpr flag::Flag kEditUserFirstName{"firstname", "<firstname>", "the user's new first name"};
constexpr flag::Flag kEditUserLastName{"lastname", "<lastname>", "the user's new last name"};
constexpr flag::Flag kEditUserTravelMode{"travelmode", "<on|off>",
                                         "turn travel mode on or off for the user"};

Status CheckChanges(const Context&) {
  const std::optional<std::string> travelMode = flag::CheckFlag(kEditUserTravelMode);
  // Without this check EditUser would report success without changing anything.
  if (!flag::CheckFlag(kEditUserFirstName) && !flag::CheckFlag(kEditUserLastName) && !travelMode) {
    return Fail("The --firstname and/or --lastname and/or --travelmode flag must be used");
  }
  // The match is exact, so "On" is refused. EditUser depends on this, since it treats whatever is
  // not "on" as off.
  if (travelMode && *travelMode != "on" && *travelMode != "off") {
    return Fail("The --travelmode flag must be either 'on' or 'off'");
  }
  return {};
}

Status EditUser(Context& ctx) {
  const std::optional<std::string> firstName = flag::CheckFlag(kEditUserFirstName);
  const std::optional<std::string> lastName = flag::CheckFlag(kEditUserLastName);
  const std::optional<std::string> travelMode = flag::CheckFlag(kEditUserTravelMode);
  action::Client& client = *ctx.Client;
  auto found =
      FindOneUser(client, ctx.Positional[0], "Unable to find user with query " + ctx.Positional[0]);
  if (!found) return Fail(found.error());
  // The user list only serves to find the UUID; the record used from here on is the refetched one,
  // and a user gone in the meantime is an error.
  auto user = RefetchUserWithPubKey(client, *found);
  if (!user) return Fail(user.error());

  // The name goes first; a travel-mode failure afterwards leaves the new name in place.
  if (firstName || lastName) {
    // The person starts from the current record, so with --firstname alone the last name is sent
    // back as it was.
    model::Person person = model::PersonFromUser(*user);
    if (firstName) person.FirstName = *firstName;
    if (lastName) person.LastName = *lastName;
    if (Status st = action::ChangePersonName(client, person); !st) {
      return Fail(st.error());
    }
  }
  if (travelMode) {
    if (Status st = action::ChangePersonTravelMode(client, user->UUID, *travelMode == "on"); !st) {
      return Fail(st.error());
    }
  }
  return {};
}

}  // namespace

const CommandRow kEditUser = {
    .Name = "edit user",
    .Synopsis = "Edit the name or travel mode state of a user",
    .Help =
        R"(usage: lmr edit <user> [--firstname=<firstname>] [--lastname=<lastname>] [--travelmode=<on|off>]

Edits the name of a user.

Specify <user> by UUID, name, or email address. At least one of <firstname>, <lastname> or <travelmode> must be included.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>"},
    .Flags = {&kEditUserFirstName, &kEditUserLastName, &kEditUserTravelMode},
    .When = CheckArguments::kBeforeSession,
    .Check = CheckChanges,
    .Run = EditUser,
};

}  // namespace lmr::command
