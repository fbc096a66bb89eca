/*
 * Registers the granting command as a thin row over ChangeAccess, which it calls with grant set.
 */
#include "command/access.h"
#include "command/table.h"

namespace lmr::command {

namespace {

Status AccessAdd(Context& ctx) { return ChangeAccess(ctx, /*grant=*/true); }

}  // namespace

// Arguments are checked before the session, so a missing one fails without resuming it; the second
// name covers vault and group alike.
const CommandRow kAccessAdd = {
    .Name = "add",
    .Synopsis = "Grant a user access to a vault or group.",
    .Help = R"(usage: lmr add <user> [<vault> | <group>]

Grants a user access to a vault or group.

Specify <user>, <vault>, and <group> by UUID or name. You can also specify
<user> by email address.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>", "<vault> or <group>"},
    .When = CheckArguments::kBeforeSession,
    .Run = AccessAdd,
};

}  // namespace lmr::command
