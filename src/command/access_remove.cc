/*
 * Registers the revoking command, the counterpart of the granting one, by calling ChangeAccess
 * with grant unset.
 */
#include "command/access.h"
#include "command/table.h"

namespace lmr::command {

namespace {

Status AccessRemove(Context& ctx) { return ChangeAccess(ctx, /*grant=*/false); }

}  // namespace

// Both arguments must be present because ChangeAccess indexes them unchecked; checking before the
// session reports a missing one without resuming it.
const CommandRow kAccessRemove = {
    .Name = "remove",
    .Synopsis = "Revoke a user's access to a vault or group.",
    .Help = R"(usage: lmr remove <user> [<vault> | <group>]

Revokes a user's access to a vault or group.

Specify <user>, <vault>, and <group> by UUID or name. You can also specify
<user> by email address.)",
    .Needs = Need::kSession,
    .Arguments = {"<user>", "<vault> or <group>"},
    .When = CheckArguments::kBeforeSession,
    .Run = AccessRemove,
};

}  // namespace lmr::command
