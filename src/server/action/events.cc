#include "server/action/events.h"

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::action {

std::string_view String(Direction direction) {
  return direction == Direction::kNewer ? "newer" : "older";
}

Direction InitDirection(std::string_view text) {
  return text == "newer" ? Direction::kNewer : Direction::kOlder;
}

Result<std::optional<std::vector<model::AuditEvent>>> GetEvents(
    const log::LMRLogger& logger, const session::LmrSession& session, std::uint32_t eventID,
    Direction direction) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto request =
      InitRequest(session, transport::HttpMethod::kGet, base->Events(eventID, String(direction)));
  if (!request) return std::unexpected(request.error());
  // Kept as an optional so that a null list prints as null and an empty one as [].
  std::optional<std::vector<model::AuditEvent>> events;
  if (Status st = EncryptedRequest(logger, session, *request, &events); !st) {
    return std::unexpected(st.error());
  }
  return events;
}

}  // namespace lmr::action
