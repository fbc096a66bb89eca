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

// The flags this command reads.
constexpr flag::Flag kCreateGroupDescription{"description", "<description>",
                                             "the group's description"};

Status CreateGroup(Context& ctx) {
  const std::string description = flag::GetFlag(kCreateGroupDescription);
  action::Client& client = *ctx.Client;
  auto group = action::CreateGroup(client, ctx.Positional[0], description);
  if (!group) return Fail(group.error());
  ctx.Out << json::Marshal(*group) << "\n";
  return {};
}

}  // namespace

// A missing name is reported before the session is resumed, and CreateGroup can rely on position
// 0.
const CommandRow kCreateGroup = {
    .Name = "create group",
    .Synopsis = "Create a group.",
    .Help = R"(usage: lmr create group <name>

Creates a group. When you create a group, its UUID is returned.)",
    .Needs = Need::kSession,
    .Arguments = {"<name>"},
    .Flags = {&kCreateGroupDescription},
    .When = CheckArguments::kBeforeSession,
    .Run = CreateGroup,
};

}  // namespace lmr::command
