/*
 * Turns a page direction into text and back; matching is case-sensitive, so "Newer" gives kOlder.
 */
#include "server/action/events.h"

namespace lmr::action {

std::string_view String(Direction direction) {
  return direction == Direction::kNewer ? "newer" : "older";
}

Direction InitDirection(std::string_view text) {
  return text == "newer" ? Direction::kNewer : Direction::kOlder;
}

}  // namespace lmr::action
