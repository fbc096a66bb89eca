// What `add` and `remove` share: the user and the vault or group the arguments name, and the
// grant or revocation that follows.
#pragma once

#include <string>
#include <vector>

#include "log/log.h"
#include "util/error.h"

namespace lmr::command {

// Runs `add` (grant) or `remove` (revoke) with the command's arguments.
Status ChangeAccess(const log::LMRLogger& logger, const std::vector<std::string>& args, bool grant);

}  // namespace lmr::command
