#include "server/update/update.h"

#include "command/table.h"
#include "flag/flag.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kUpdateBeta{"beta", "<channel>",
                                 "the release channel to check: Y for beta releases"};
constexpr flag::Flag kUpdateOutput{"output", "raw", "print the service's answer as JSON"};

Status Update(Context& ctx) {
  transport::HttpClient http;
  auto answer = update::Check(http, flag::GetFlag(kUpdateBeta));
  if (!answer) return Fail(answer.error());
  if (flag::GetFlag(kUpdateOutput) == "raw") {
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
    .Flags = {&kUpdateBeta, &kUpdateOutput},
    .Run = Update,
};

}  // namespace lmr::command
