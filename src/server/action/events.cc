#include "server/action/events.h"

#include "server/action/client.h"
#include "server/model/vaultaccess.h"

namespace lmr::action {

std::string_view String(Direction direction) {
  return direction == Direction::kNewer ? "newer" : "older";
}

Direction InitDirection(std::string_view text) {
  return text == "newer" ? Direction::kNewer : Direction::kOlder;
}

Result<std::optional<std::vector<model::AuditEvent>>> GetEvents(Client& client,
                                                                std::uint32_t event_id,
                                                                Direction direction) {
  // Kept as an optional so that a null list prints as null and an empty one as [].
  return client.Get<std::optional<std::vector<model::AuditEvent>>>(
      [&](const url::LmrURL& u) { return u.Events(event_id, String(direction)); });
}

}  // namespace lmr::action
