// Finding the user a command-line argument names, shared by the people commands.
#pragma once

#include <optional>
#include <string_view>

#include "log/log.h"
#include "server/action/client.h"
#include "server/model/user.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::command {

// Fetches the account's user list and returns the first user `query` names, or none.
Result<std::optional<model::User>> FindAccountUser(action::Client& client,
                                                   std::string_view query);

// The user again, by UUID, with its public key. A user the service no longer knows is an
// error here: the caller cannot go on without the record.
Result<model::User> RefetchUserWithPubKey(action::Client& client,
                                          const model::User& user);

}  // namespace lmr::command
