// Paging through the account's activity log: which way a page runs.
#pragma once

#include <string_view>

namespace lmr::action {

// Which way a page runs from the given event.
enum class Direction : int { kOlder = 0, kNewer = 1 };

// "older" or "newer".
std::string_view String(Direction direction);
// The direction whose text equals `text` exactly; anything else is kOlder.
Direction InitDirection(std::string_view text);

}  // namespace lmr::action
