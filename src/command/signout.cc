#include "command/signedin.h"
#include "command/table.h"
#include "server/action/client.h"
#include "server/action/signin.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status Signout(Context& ctx) {
  session::Resumed* resumed = ctx.Session;
  if (Status st = action::Signout(*ctx.Client); !st) return st;
  const std::string name = session::SessionFileName(resumed->Key);
  auto removed = resumed->Dir.Remove(name);
  if (!removed) return Fail(removed.error());
  if (!*removed) {
    return Fail("remove " + resumed->Dir.Path() + "/" + name + ": no such file or directory");
  }
  return {};
}

}  // namespace

const CommandRow kSignout = {
    .Name = "signout",
    .Synopsis = "Sign out of your Lumora account.",
    .Help = R"(usage: lmr signout

Signs out of your Lumora account.)",
    .Needs = Need::kSession,
    .Run = Signout,
};

}  // namespace lmr::command
