#include "command/update.h"

#include "flag/flag.h"
#include "server/update/update.h"

namespace lmr::command {

std::string UpdateCommand::Synopsis() const { return "Check for updates."; }

std::string UpdateCommand::Help() const {
  return TrimHelp(R"(usage: lmr update

Checks for updates. If a newer version is available, a link to download the latest version is returned.)");
}

int UpdateCommand::Run(const std::vector<std::string>&) {
  transport::HttpClient http;
  auto answer = update::Check(http, flag::GetFlag("beta"));
  if (!answer) return ReturnError(answer.error());
  if (flag::GetFlag("output") == "raw") {
    Out() << json::Marshal(*answer) << "\n";
  } else {
    Out() << update::FormatUpdateResponse(*answer) << "\n";
  }
  return 0;
}

}  // namespace lmr::command
