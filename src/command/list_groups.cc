#include "command/signedin.h"
#include "command/table.h"
#include "json/json.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status ListGroups(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto account = action::GetAccountInfo(client, {model::AccountAttr::kGroups});
  if (!account) return Fail(account.error());
  auto listed = action::AccountGroups(*account);
  if (!listed) return Fail(listed.error());
  std::vector<std::string> uuids;
  for (const model::Group& g : *listed) uuids.push_back(g.UUID);
  std::vector<model::Group> groups;
  Status st =
      action::GetGroups(client, uuids, model::GroupAttr::kPubKey,
                        [&](std::size_t index, std::optional<model::Group>& group) -> Status {
                          if (!group) {
                            return Fail("Unable to fetch group " + uuids[index] + " attributes");
                          }
                          groups.push_back(std::move(*group));
                          return {};
                        });
  if (!st) return Fail(st.error());
  ctx.Out << (groups.empty() ? std::string("null") : json::Marshal(groups)) << "\n";
  return {};
}

}  // namespace

const CommandRow kListGroups = {
    .Name = "list groups",
    .Synopsis = "Get the list of groups.",
    .Help = R"(usage: lmr list groups

Returns the list of groups.)",
    .Needs = Need::kSession,
    .Run = ListGroups,
};

}  // namespace lmr::command
