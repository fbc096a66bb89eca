#include "command/get_group.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/session/session.h"

namespace lmr::command {

std::string GroupCommand::Synopsis() const { return "Get details about a group."; }

std::string GroupCommand::Help() const {
  return TrimHelp(R"(usage: lmr get group <group>

Returns details about a group.

Specify <group> by UUID or name.)");
}

int GroupCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <group>"));
  const std::string& query = positional[0];
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto groups = client.FindGroups(query);
  if (!groups) return ReturnError(groups.error());
  if (groups->size() > 1) {
    return ReturnError(Error(std::to_string(groups->size()) + " groups found with query " + query +
                             ", specify the group by UUID"));
  }
  if (groups->empty()) return ReturnError(Error("No groups found with query " + query));
  Out() << json::Marshal(groups->front()) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
