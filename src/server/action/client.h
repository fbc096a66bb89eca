// The one client of the service for a run: it holds the logger, the device identity and, once
// there is one, the session. Building a request, its MAC, sending it, mapping the answer to an
// error, sealing a body and opening a sealed answer happen here and nowhere else; the server
// actions are free functions of their family's header (vaults.h, groups.h, ...) that take the
// client.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "log/log.h"
#include "server/action/channel.h"
#include "server/device/device.h"
#include "server/session/session.h"
#include "server/url/url.h"
#include "transport/client.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::action {

// The path of an endpoint on the session's server.
using Endpoint = std::function<std::string(const url::LmrURL&)>;

// Where the latest release can be downloaded, asked over the run's own HTTP client when the
// service reports that this client's API is deprecated; nothing when it cannot tell.
using ReleaseLocator = std::optional<std::string> (*)(transport::HttpClient& http);

class Client {
 public:
  // A client outside any session: sign-in and accepting an invitation. The release locator,
  // when given, names the latest release in the message of a deprecated-API answer.
  explicit Client(const log::LMRLogger& logger, ReleaseLocator locator = nullptr);
  // A client inside a resumed session, which must outlive it.
  Client(const log::LMRLogger& logger, const session::LmrSession& session,
         ReleaseLocator locator = nullptr);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const log::LMRLogger& Log() const { return logger_; }
  const session::LmrSession& Session() const { return *session_; }
  // Requests from here on are made inside `session` (outside any when null), which must outlive
  // them; gives the session they were made in until now.
  const session::LmrSession* UseSession(const session::LmrSession* session) {
    return std::exchange(session_, session);
  }

  // This machine as the service knows it; read (or created) once per client.
  Result<device::Device> Device();

  // ---- the request path ----

  // A request with the identification headers. Inside a session it carries the session id and
  // "X-Tarnwick-MAC: v1|<request id>|<MAC>" over the method, the URL and a new request id;
  // outside one, `session_id` (empty before the service has issued one) and no MAC. Outside a
  // session the answer is bounded as an unauthenticated one (1 MiB).
  Result<transport::Request> NewRequest(transport::HttpMethod method, std::string url,
                                        std::optional<std::string> body = std::nullopt);
  Result<transport::Request> NewRequestWithoutMAC(transport::HttpMethod method, std::string url,
                                                  std::string_view session_id,
                                                  std::optional<std::string> body = std::nullopt);
  // Sends the request and reads the whole answer; an answer that maps to an error (anything but
  // 200 without an error record) gives that error. Returns the body.
  Result<std::string> Do(const transport::Request& request);
  // Closes the connections kept open for the next request.
  void CloseIdleConnections() { http_.CloseIdleConnections(); }

  // The record's compact JSON sealed with `key`, or with the session key.
  template <class R>
  static Result<std::string> SealWith(const crypto::SymmetricKey& key, const R& record) {
    std::string plaintext = json::Marshal(record);
    auto body = SealBody(key, plaintext);
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return body;
  }
  template <class R>
  Result<std::string> Seal(const R& record) {
    return SealWith(session_->EncryptionKey(), record);
  }

  // An answer body sealed with `key`, opened; an error stays that error.
  static Result<SecretBytes> OpenBody(const crypto::SymmetricKey& key, Result<std::string> body);
  // The same, read as T.
  template <class T>
  static Result<T> OpenWith(const crypto::SymmetricKey& key, Result<std::string> body) {
    auto plaintext = OpenBody(key, std::move(body));
    if (!plaintext) return Fail(plaintext.error());
    T out{};
    if (Status st = json::UnmarshalInto(AsText(*plaintext), out); !st) {
      return Fail(st.error());
    }
    return out;
  }
  // An answer body sealed with the session key, opened and read as T.
  template <class T>
  Result<T> Open(Result<std::string> body) {
    return OpenWith<T>(session_->EncryptionKey(), std::move(body));
  }
  // Opens an answer sealed with `key` and reads it as T.
  template <class T>
  Result<T> ReadSealed(const crypto::SymmetricKey& key, const transport::Request& request) {
    return OpenWith<T>(key, Do(request));
  }
  // A request inside the session whose sealed answer is read as T.
  template <class T>
  Result<T> Read(const transport::Request& request) {
    return ReadSealed<T>(session_->EncryptionKey(), request);
  }
  // GET of the endpoint; the sealed answer read as T.
  template <class T>
  Result<T> Get(const Endpoint& endpoint) {
    auto request = SessionRequest(transport::HttpMethod::kGet, endpoint, std::nullopt);
    if (!request) return Fail(request.error());
    return Read<T>(*request);
  }
  // The record sealed and sent; the sealed answer read as T.
  template <class T, class R>
  Result<T> Exchange(transport::HttpMethod method, const Endpoint& endpoint, const R& record) {
    auto body = Seal(record);
    if (!body) return Fail(body.error());
    auto request = SessionRequest(method, endpoint, std::move(*body));
    if (!request) return Fail(request.error());
    return Read<T>(*request);
  }
  // The record sealed and sent; the answer must be sealed but is not read.
  template <class R>
  Status Send(transport::HttpMethod method, const Endpoint& endpoint, const R& record) {
    auto body = Seal(record);
    if (!body) return Fail(body.error());
    return SendBody(method, endpoint, std::move(*body));
  }
  // A request without a body; the answer must be sealed but is not read.
  Status Send(transport::HttpMethod method, const Endpoint& endpoint);
  // Sends the request inside the session; the answer must open with the session key, although
  // nothing in it is needed.
  Status Check(const transport::Request& request);

  // Takes the body of one answer of a batch (or its error), in the batch's order; an error it
  // returns ends the reading.
  using AnswerReader = std::function<Status(std::size_t index, Result<std::string>& body)>;
  // GETs of the endpoints sent together: one batch whose request ids are taken in order as it
  // is built, at most six in flight (one at a time with LMR_MAX_CONCURRENT_REQUESTS=1). Each
  // answer, mapped to its error as Do maps it, goes to `read` in the endpoints' order as soon
  // as it and every one before it have arrived. The result is the first error in that order,
  // of a request or of `read`: the one that sending them one after another would have met.
  Status GetEach(std::span<const Endpoint> endpoints, const AnswerReader& read);

  // A request whose answer is plain JSON read as T (sign-in and invitations).
  template <class T>
  Result<T> ReadPlain(const transport::Request& request) {
    auto body = Do(request);
    if (!body) return Fail(body.error());
    T out{};
    if (Status st = json::UnmarshalInto(*body, out); !st) return Fail(st.error());
    return out;
  }

 private:
  Result<transport::Request> SessionRequest(transport::HttpMethod method, const Endpoint& endpoint,
                                            std::optional<std::string> body);
  Status SendBody(transport::HttpMethod method, const Endpoint& endpoint,
                  std::optional<std::string> body);
  // The body of an answer, or the error it maps to (see Do).
  Result<std::string> Body(Result<transport::Response> response);

  const log::LMRLogger& logger_;
  const session::LmrSession* session_ = nullptr;
  ReleaseLocator locator_ = nullptr;
  std::optional<device::Device> device_;
  // The run's one HTTP client: its connections are reused from request to request.
  transport::HttpClient http_;
};

}  // namespace lmr::action
