#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/model/group.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status GetGroup(Context& ctx) {
  const std::string& query = ctx.Positional[0];
  action::Client& client = *ctx.Client;
  auto groups = action::FindGroups(client, query);
  if (!groups) return Fail(groups.error());
  auto group =
      FindOneGroup(std::move(*groups), "found with query " + query + ", specify the group by UUID",
                   "No groups found with query " + query);
  if (!group) return Fail(group.error());
  ctx.Out << json::Marshal(*group) << "\n";
  return {};
}

}  // namespace

const CommandRow kGetGroup = {
    .Name = "get group",
    .Synopsis = "Get details about a group.",
    .Help = R"(usage: lmr get group <group>

Returns details about a group.

Specify <group> by UUID or name.)",
    .Needs = Need::kSession,
    .Arguments = {"<group>"},
    .When = CheckArguments::kBeforeSession,
    .Run = GetGroup,
};

}  // namespace lmr::command
