/*
 * Builds requests in two layers: the first parses the URL and sets the identification headers, the
 * second adds a MAC keyed by the session. A failure at any step returns an error and no request.
 */
#include "server/action/request.h"

#include "server/device/device.h"

namespace lmr::action {

Result<transport::Request> InitRequestWithoutMAC(transport::HttpMethod method, std::string url,
                                                 std::string_view session_id,
                                                 std::optional<std::string> body) {
  auto req = transport::NewRequest(method, std::move(url), std::move(body));
  if (!req) return req;
  auto device = device::CurrentDevice();
  if (!device) {
    return Fail("cannot identify this device to the server: " + device.error().Message());
  }
  req->Header.Set(kSessionIDHeader, session_id);
  req->Header.Set(kUserAgentHeader, device->UserAgent);
  req->Header.Set(kClientHeader, device->Descriptor());
  return req;
}

Result<transport::Request> InitRequest(const session::LmrSession& session,
                                       transport::HttpMethod method, std::string url,
                                       std::optional<std::string> body) {
  auto req = InitRequestWithoutMAC(method, std::move(url), session.UUID, std::move(body));
  if (!req) return req;
  // Taken once and used both in the MAC and in the header; with two different ids the receiver
  // could not recompute the MAC.
  std::string request_id = session.NextRequestID();
  // Computed over the URL held by the request, not the argument, which has been moved from by now.
  auto mac = transport::ComputeRequestMAC(session.RawKey, transport::String(method), req->URL,
                                          session.UUID, request_id);
  if (!mac) return std::unexpected(mac.error());
  req->Header.Set(transport::kMACHeader, "v1|" + request_id + "|" + *mac);
  return req;
}

}  // namespace lmr::action
