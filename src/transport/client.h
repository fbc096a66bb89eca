// The HTTP(S) client of a run: requests with their headers and body, and `HttpClient`, which
// sends them over libcurl's multi interface on the calling thread, several at once when asked,
// reusing its connections (HTTP/2 streams when the service offers them).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace lmr::transport {

enum class HttpMethod : int { kGet = 0, kPost = 1, kPut = 2, kDelete = 3, kPatch = 4 };

// "GET", "POST", "PUT", "DELETE", "PATCH".
std::string_view String(HttpMethod method);

// The decoded size a JSON answer may reach: far above any real account, low enough that an
// answer which inflates without end fails with bounded memory.
inline constexpr std::uint64_t kMaxJsonAnswerBytes = std::uint64_t{256} << 20;
// The decoded size of an answer that nothing authenticates, read before a session exists (the
// sign-in lookup) or outside one (the update check), error records included. Real ones are a
// few KiB; whoever answers in the service's name could otherwise make the client read 256 MiB.
inline constexpr std::uint64_t kMaxUnauthenticatedAnswerBytes = std::uint64_t{1} << 20;
inline constexpr int kMaxRedirects = 10;
inline constexpr std::chrono::seconds kConnectTimeout{30};
// A transfer that receives and sends nothing for this long ends; a slow but moving one never.
inline constexpr std::chrono::seconds kStallLimit{60};
// Over HTTP/1.1 each request in flight has a connection of its own, and clients keep at most
// this many to one service.
inline constexpr int kMaxRequestsInFlight = 6;
// Over HTTP/2 the requests share one connection as streams, at most this many at once, or
// fewer when the service announces a lower limit.
inline constexpr int kMaxStreamsInFlight = 32;

// Request or response headers. Set replaces every earlier value of the name; names compare
// without regard to ASCII case.
class Headers {
 public:
  void Set(std::string_view name, std::string_view value);
  // The value of the name, or nothing when it is not set.
  std::optional<std::string> Get(std::string_view name) const;
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Where a redirect may lead. Requests carry the session's credentials (session id, client and
// MAC headers, a sealed body), which belong to the origin (scheme, host, port) the request was
// built for.
enum class RedirectScope {
  // Only to the request's own origin, with its headers and body as the method rules say; a
  // redirect elsewhere ends the request with an error. Every request to the service's API.
  kSameOrigin,
  // Also to another https origin, but then with no header beyond User-Agent and Accept and
  // without a body: for a GET of content that may live elsewhere (a document, the release
  // check) and whose worth does not depend on who serves it.
  kHttpsElsewhereWithoutCredentials,
};

// How far a transfer has come, for a progress display.
struct Progress {
  std::uint64_t Done = 0;   // bytes received, or sent while uploading
  std::uint64_t Total = 0;  // 0 while unknown
  std::chrono::steady_clock::duration Elapsed{};
  bool Finished = false;  // the last call of a transfer
};

struct Request {
  HttpMethod Method = HttpMethod::kGet;
  std::string URL;
  Headers Header;
  std::optional<std::string> Body;  // nothing: the request has no body
  // The answer's size beyond which the request fails, announced, sent (compressed: a little
  // more) or decoded; one that announces more fails before a byte of its body is kept. An
  // answer with a status other than 2xx (an error record) has MaxErrorAnswerBytes instead.
  std::uint64_t MaxAnswerBytes = kMaxJsonAnswerBytes;
  std::uint64_t MaxErrorAnswerBytes = kMaxJsonAnswerBytes;
  RedirectScope Redirects = RedirectScope::kSameOrigin;
  // Called from the sending thread as the transfer moves (at most a few times a second) and
  // once with Finished set at its end; none by default.
  std::function<void(const Progress&)> OnProgress;
};

struct Response {
  int Status = 0;
  std::string Body;
};

// A request for an absolute http or https URL. A URL that does not parse is refused with
// `parse "<url>": <reason>`; plain http to a host other than this machine (localhost,
// 127.0.0.0/8, [::1]) is refused before anything is sent.
Result<Request> NewRequest(HttpMethod method, std::string url,
                           std::optional<std::string> body = std::nullopt);

// True for "localhost", names under it, and the loopback literals 127.0.0.0/8 and [::1]: the hosts
// that plain http may reach.
bool IsLoopbackHost(std::string_view host);
// Refuses plain http to any other host, naming `url`: it would carry everything in the clear.
Status CheckPlainHttp(std::string_view scheme, std::string_view host, std::string_view url);

struct ClientSettings {
  int MaxInFlight = kMaxRequestsInFlight;  // to a service that speaks HTTP/1.1
  int MaxStreams = kMaxStreamsInFlight;    // to one known to speak HTTP/2
  std::chrono::seconds StallLimit = kStallLimit;
  std::chrono::seconds ConnectTimeout = kConnectTimeout;

  // The defaults, lowered (never raised) by LMR_MAX_CONCURRENT_REQUESTS (both limits; 1 sends
  // one request at a time) and LMR_STALL_TIMEOUT_SECONDS.
  static ClientSettings FromEnvironment();
};

// Sends requests and reads their whole answers. Redirects are followed by the client itself
// (at most 10) within the request's RedirectScope and never from https to http; proxies come
// from the environment (http_proxy, https_proxy, no_proxy) except for plain http, which stays
// on this machine; TLS peer and host verification are always on, and SSL_CERT_FILE, when set,
// is the bundle of trust anchors. There is no overall timeout, only the connect timeout and
// the stall limit. Transport failures read like `Get "<url>": <reason>`; any HTTP status is an
// answer, not an error. A write (any method but GET) goes on the wire once, and again only when
// the service refused its HTTP/2 stream unprocessed; a read whose connection ended before a
// byte of its answer, or whose stream a GOAWAY left unprocessed, goes at most twice. One object
// per run, used from one thread.
class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings = ClientSettings::FromEnvironment());
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Result<Response> Do(const Request& request);

  // Called with each request's index and answer (or failure), in input order, as soon as the
  // answer and every one before it are complete; it may move the answer out, which then leaves
  // an empty body in DoAll's result.
  using AnswerCallback = std::function<void(std::size_t index, Result<Response>& answer)>;
  // Sends every request, handing them to libcurl in input order (so request ids in their MACs
  // reach the wire in the order they were made), at most MaxInFlight at once, or MaxStreams on
  // the one connection to an origin whose earlier answer came over HTTP/2; an answer waiting
  // to be handed to the callback after earlier ones still counts. The results are in input
  // order; one failure does not stop the others.
  std::vector<Result<Response>> DoAll(std::span<const Request> requests,
                                      const AnswerCallback& on_answer = {});

  // Closes the connections kept open for reuse.
  void CloseIdleConnections();

  struct Transfer;  // one request on its way; internal to the client

 private:
  Status StartHop(Transfer& t);
  // The final result of a finished hop, or nothing when a redirect started the next hop or the
  // request goes again.
  std::optional<Result<Response>> Conclude(Transfer& t, int curl_code);
  // The answer with its content codings taken off.
  Result<Response> Decode(const Transfer& t, Result<Response> answer);

  // Records that `origin` ("https://host:port") answers over HTTP/2.
  void LearnMultiplexed(const std::string& origin);

  ClientSettings settings_;
  void* multi_ = nullptr;  // CURLM
  // Origins known to speak HTTP/2: learned from the first answer, since libcurl tells the
  // protocol only of a connection in use.
  std::set<std::string> multiplexed_;
};

}  // namespace lmr::transport
