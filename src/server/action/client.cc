#include "server/action/client.h"

#include "server/errors/errors.h"
#include "transport/mac.h"

namespace lmr::action {

namespace {

constexpr std::string_view kSessionIDHeader = "X-Tarnwick-Session-ID";
constexpr std::string_view kUserAgentHeader = "User-Agent";
constexpr std::string_view kClientHeader = "X-Tarnwick-Client";

}  // namespace

Client::Client(const log::LMRLogger& logger, ReleaseLocator locator)
    : logger_(logger), locator_(locator) {}

Client::Client(const log::LMRLogger& logger, const session::LmrSession& session,
               ReleaseLocator locator)
    : logger_(logger), session_(&session), locator_(locator) {}

Result<device::Device> Client::Device() {
  if (!device_) {
    auto loaded = device::LoadDevice();
    if (!loaded) return Fail(loaded.error());
    device_ = std::move(*loaded);
  }
  return *device_;
}

Result<transport::Request> Client::NewRequestWithoutMAC(transport::HttpMethod method,
                                                        std::string url,
                                                        std::string_view session_id,
                                                        std::optional<std::string> body) {
  auto req = transport::NewRequest(method, std::move(url), std::move(body));
  if (!req) return req;
  // Nothing authenticates the service yet.
  req->MaxAnswerBytes = req->MaxErrorAnswerBytes = transport::kMaxUnauthenticatedAnswerBytes;
  auto device = Device();
  if (!device) {
    return Fail("cannot identify this device to the server: " + device.error().Message());
  }
  req->Header.Set(kSessionIDHeader, session_id);
  req->Header.Set(kUserAgentHeader, device->UserAgent);
  req->Header.Set(kClientHeader, device->Descriptor());
  return req;
}

Result<transport::Request> Client::NewRequest(transport::HttpMethod method, std::string url,
                                              std::optional<std::string> body) {
  auto req = NewRequestWithoutMAC(method, std::move(url), session_->UUID, std::move(body));
  if (!req) return req;
  // Its answer is sealed with the session key.
  req->MaxAnswerBytes = req->MaxErrorAnswerBytes = transport::kMaxJsonAnswerBytes;
  std::string request_id = session_->NextRequestID();
  auto mac = transport::ComputeRequestMAC(session_->RawKey, transport::String(method), req->URL,
                                          session_->UUID, request_id);
  if (!mac) return Fail(mac.error());
  req->Header.Set(transport::kMACHeader, "v1|" + request_id + "|" + *mac);
  return req;
}

Result<std::string> Client::Body(Result<transport::Response> response) {
  if (!response) return Fail(response.error());
  errors::DownloadLocator locate;
  if (locator_) locate = [this] { return locator_(http_); };
  if (auto err = errors::IsOpError(response->Status, response->Body, locate)) return Fail(*err);
  return std::move(response->Body);
}

Result<SecretBytes> Client::OpenBody(const crypto::SymmetricKey& key, Result<std::string> body) {
  if (!body) return Fail(body.error());
  return OpenSealedAnswer(key, std::move(*body));
}

Result<std::string> Client::Do(const transport::Request& request) {
  return Body(http_.Do(request));
}

Status Client::GetEach(std::span<const Endpoint> endpoints, const AnswerReader& read) {
  // Built in order, so the request ids increase in the order the requests go out. A request
  // that cannot be built ends the batch there, as it would have ended the requests one by one.
  std::vector<transport::Request> requests;
  Status unbuilt;
  for (const Endpoint& endpoint : endpoints) {
    auto request = SessionRequest(transport::HttpMethod::kGet, endpoint, std::nullopt);
    if (!request) {
      unbuilt = std::unexpected(request.error());
      break;
    }
    requests.push_back(std::move(*request));
  }

  // The answers come in order; after the first error the rest are only let go.
  Status first_error;
  http_.DoAll(requests, [&](std::size_t index, Result<transport::Response>& answer) {
    Result<std::string> body = Body(std::move(answer));
    if (first_error) first_error = read(index, body);
  });
  if (!first_error) return first_error;
  return unbuilt;
}

Result<transport::Request> Client::SessionRequest(transport::HttpMethod method,
                                                  const Endpoint& endpoint,
                                                  std::optional<std::string> body) {
  auto base = url::LmrURL::Parse(session_->RawURL);
  if (!base) return Fail(base.error());
  return NewRequest(method, endpoint(*base), std::move(body));
}

Status Client::SendBody(transport::HttpMethod method, const Endpoint& endpoint,
                        std::optional<std::string> body) {
  auto request = SessionRequest(method, endpoint, std::move(body));
  if (!request) return Fail(request.error());
  return Check(*request);
}

Status Client::Check(const transport::Request& request) {
  // Opened although nothing in it is read: only the service holds the session key, so an
  // answer that opens is the service's own, and a write that anyone else acknowledges (a
  // faked deletion or suspension) fails.
  auto opened = OpenBody(session_->EncryptionKey(), Do(request));
  if (!opened) return Fail(opened.error());
  return {};
}

Status Client::Send(transport::HttpMethod method, const Endpoint& endpoint) {
  return SendBody(method, endpoint, std::nullopt);
}

}  // namespace lmr::action
