// Paging through the account's activity log.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "server/model/vaultaccess.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// Which way a page runs from the given event.
enum class Direction : int { kOlder = 0, kNewer = 1 };

// "older" or "newer".
std::string_view String(Direction direction);
// The direction whose text equals `text` exactly; anything else is kOlder.
Direction InitDirection(std::string_view text);

// One page of events older or newer than `eventID`; none when the service sends null.
Result<std::optional<std::vector<model::AuditEvent>>> GetEvents(
    const log::LMRLogger& logger, const session::LmrSession& session, std::uint32_t eventID,
    Direction direction);

}  // namespace lmr::action
