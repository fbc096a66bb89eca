// Building requests to the service: the identification headers every request carries, and
// the MAC header of a request made inside a signed-in session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/session/session.h"
#include "transport/client.h"
#include "transport/mac.h"
#include "util/error.h"

namespace lmr::action {

inline constexpr std::string_view kSessionIDHeader = "X-Tarnwick-Session-ID";
inline constexpr std::string_view kUserAgentHeader = "User-Agent";
inline constexpr std::string_view kClientHeader = "X-Tarnwick-Client";

// A request with the session id (empty before the server has issued one), user-agent and
// client headers, and no MAC. Fails on a URL that does not parse or when this device has no
// record.
Result<transport::Request> InitRequestWithoutMAC(transport::HttpMethod method, std::string url,
                                                 std::string_view session_id,
                                                 std::optional<std::string> body = std::nullopt);

// A request inside the session: the headers above with the session's id, and
// "X-Tarnwick-MAC: v1|<request id>|<MAC>" over the method, the URL and a new request id.
Result<transport::Request> InitRequest(const session::LmrSession& session,
                                       transport::HttpMethod method, std::string url,
                                       std::optional<std::string> body = std::nullopt);

}  // namespace lmr::action
