/*
 * Asks the update service for the latest version and prints the answer as text or JSON.
 */
#include "server/update/update.h"

#include "command/table.h"
#include "flag/flag.h"

namespace lmr::command {

namespace {

Status Update(Context& ctx) {
  transport::HttpClient http;
  auto answer = update::Check(http, flag::GetFlag("beta"));
  if (!answer) return Fail(answer.error());
  // Any value other than "raw", or no flag, gives the text form.
  if (flag::GetFlag("output") == "raw") {
    ctx.Out << json::Marshal(*answer) << "\n";
  } else {
    ctx.Out << update::FormatUpdateResponse(*answer) << "\n";
  }
  return {};
}

}  // namespace

// Needs no session, so the check works without signing in.
const CommandRow kUpdate = {
    .Name = "update",
    .Synopsis = "Check for updates.",
    .Help = R"(usage: lmr update

Checks for updates. If a newer version is available, a link to download the latest version is returned.)",
    .Needs = Need::kNothing,
    .Run = Update,
};

}  // namespace lmr::command
