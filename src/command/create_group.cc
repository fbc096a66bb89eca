#include "command/create_group.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/session/session.h"

namespace lmr::command {

std::string CreateGroupCommand::Synopsis() const { return "Create a group."; }

std::string CreateGroupCommand::Help() const {
  return TrimHelp(R"(usage: lmr create group <name>

Creates a group. When you create a group, its UUID is returned.)");
}

int CreateGroupCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <name>"));
  const std::string description = flag::GetFlag("description");
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto group = client.CreateGroup(positional[0], description);
  if (!group) return ReturnError(group.error());
  Out() << json::Marshal(*group) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
