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
  std::vector<std::string> uuids;
  for (const model::Group& g : *listed) uuids.push_back(g.UUID);
  std::vector<model::Group> groups;
  Status st = client.GetGroups(uuids, model::GroupAttr::kPubKey,
                               [&](std::size_t index, std::optional<model::Group>& group) -> Status {
                                 if (!group) {
                                   return Fail("Unable to fetch group " + uuids[index] +
                                               " attributes");
                                 }
                                 groups.push_back(std::move(*group));
                                 return {};
                               });
  if (!st) return ReturnError(st.error());
  Out() << (groups.empty() ? std::string("null") : json::Marshal(groups)) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
