// What `add` and `remove` share: the user and the vault or group the arguments name, and the
// grant or revocation that follows.
#pragma once

#include <string>
#include <vector>

#include "command/command.h"
#include "util/error.h"

namespace lmr::command {

// Runs `add` (grant) or `remove` (revoke) with the user and the vault or group the command's
// arguments name.
Status ChangeAccess(Context& ctx, bool grant);

}  // namespace lmr::command
