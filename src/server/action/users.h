// Server operations on the people of an account.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "server/model/user.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// The user with the requested attributes; none (and no error) when the service answers
// Not Found.
Result<std::optional<model::User>> GetUser(const log::LMRLogger& logger,
                                           const session::LmrSession& session,
                                           std::string_view userUUID,
                                           const std::vector<model::UserAttr>& attrs);

// The users listing; every caller passes empty filters.
Result<std::vector<model::PartialUser>> GetUsers(const log::LMRLogger& logger,
                                                 const session::LmrSession& session,
                                                 std::string_view state, std::string_view type,
                                                 std::string_view email);

Status SuspendUser(const log::LMRLogger& logger, const session::LmrSession& session,
                   const model::User& user);
Status ReactivateUser(const log::LMRLogger& logger, const session::LmrSession& session,
                      const model::User& user);
Status DeleteUser(const log::LMRLogger& logger, const session::LmrSession& session,
                  const model::User& user);
// Sends the whole person record with its new name.
Status ChangePersonName(const log::LMRLogger& logger, const session::LmrSession& session,
                        const model::Person& person);
Status ChangePersonTravelMode(const log::LMRLogger& logger, const session::LmrSession& session,
                              std::string_view userUUID, bool enable);

}  // namespace lmr::action
