#include "command/list_groups.h"

#include "command/signedin.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/session/session.h"

namespace lmr::command {

std::string ListGroupsCommand::Synopsis() const { return "Get the list of groups."; }

std::string ListGroupsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list groups

Returns the list of groups.)");
}

int ListGroupsCommand::Run(const std::vector<std::string>&) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto account = client.GetAccountInfo({model::AccountAttr::kGroups});
  if (!account) return ReturnError(account.error());
  auto listed = action::AccountGroups(*account);
  if (!listed) return ReturnError(listed.error());
  std::vector<model::Group> groups;
  for (const model::Group& g : *listed) {
    auto group = client.GetGroup(g.UUID, model::GroupAttr::kPubKey);
    if (!group) return ReturnError(group.error());
    if (!*group) return ReturnError(Error("Unable to fetch group " + g.UUID + " attributes"));
    groups.push_back(std::move(**group));
  }
  Out() << (groups.empty() ? std::string("null") : json::Marshal(groups)) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
