// Paging through the account's activity log: which way a page runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

// Which way a page runs from the given event.
enum class Direction : int { kOlder = 0, kNewer = 1 };

// "older" or "newer".
std::string_view String(Direction direction);
// The direction whose text equals `text` exactly; anything else is kOlder.
Direction InitDirection(std::string_view text);

class Client;

// One page of the activity log from the event id in the direction; nothing for a null page.
Result<std::optional<std::vector<model::AuditEvent>>> GetEvents(Client& client,
                                                                std::uint32_t event_id,
                                                                Direction direction);

}  // namespace lmr::action
