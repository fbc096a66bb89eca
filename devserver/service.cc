#include "service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "base64/base64.h"
#include "fields.h"
#include "json/codec.h"
#include "json/json.h"
#include "seal.h"
#include "server/errors/errors.h"
#include "transport/mac.h"
#include "util/time.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

constexpr const char* kSessionHeader = "X-Tarnwick-Session-ID";
// How many of a session's latest request ids are remembered. Concurrent invocations and
// overlapped requests arrive a few ids out of order, far fewer than this.
constexpr std::size_t kRequestIdWindow = 512;
// The longest request body: sixteen times the largest a test sends (a document of 3 MiB),
// low enough that one request never makes the service hold much.
constexpr std::int64_t kMaxBodyBytes = std::int64_t{64} << 20;

// The methods whose body the HTTP library reads, with or without an announced length.
bool ReadsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// Compares the address as text: the whole 127.x.x.x range passes, but of the IPv4-mapped IPv6
// forms just the one for 127.0.0.1.
bool IsLoopback(const std::string& addr) {
  return addr.starts_with("127.") || addr == "::1" || addr == "::ffff:127.0.0.1";
}

// "application/json", with or without parameters such as a charset.
bool IsJsonType(std::string_view type) {
  // Without a ';' find gives npos and the whole text is kept. "Application/JSON ; charset=utf-8"
  // is cut to "Application/JSON " and then loses its trailing space.
  std::string_view media = type.substr(0, type.find(';'));
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  // 16 is the length of "application/json". The check must precede std::equal, which reads as many
  // characters from the literal as media has and would run past its end for a longer type.
  if (media.size() != 16) return false;
  return std::equal(media.begin(), media.end(), "application/json", [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// The port and address text of a socket's end, as the HTTP library writes them.
bool EndIs(const sockaddr_storage& end, const std::string& addr, int port) {
  char text[INET6_ADDRSTRLEN] = "";
  int at = -1;
  if (end.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(end);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    at = ntohs(in.sin_port);
  } else if (end.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(end);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    at = ntohs(in6.sin6_port);
  }
  return at == port && addr == text;
}

// The socket of the connection a request came over, found by its two ends; -1 when none is.
int ConnectionSocket(const httplib::Request& req) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* e = ::readdir(dir)) {
    const std::optional<std::int64_t> fd = DecimalNumber(e->d_name);
    struct stat st {};
    if (!fd || *fd == ::dirfd(dir) || ::fstat(static_cast<int>(*fd), &st) != 0 ||
        !S_ISSOCK(st.st_mode)) {
      continue;
    }
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    const int s = static_cast<int>(*fd);
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
        ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
        EndIs(local, req.local_addr, req.local_port) &&
        EndIs(peer, req.remote_addr, req.remote_port)) {
      found = s;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Ends the connection of a request whose body was left unread, once its answer is written. The
// HTTP library would keep the connection and read the body as the next request, and it offers
// no way to close one: the answer is followed by the end of the stream, and the library's
// descriptor is pointed at /dev/null, whose first read fails and makes it close the
// connection without reading anything more from it.
void CloseConnection(const httplib::Request& req) {
  const int sock = ConnectionSocket(req);
  if (sock < 0) return;
  ::shutdown(sock, SHUT_WR);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) {
    ::shutdown(sock, SHUT_RDWR);
    return;
  }
  ::dup3(null, sock, O_CLOEXEC);
  ::close(null);
}

// A route's method, and its path pattern.
std::pair<std::string_view, std::string_view> Split(const Route& route) {
  const std::size_t space = route.request.find(' ');
  return {route.request.substr(0, space), route.request.substr(space + 1)};
}

// Every route's method and path pattern, as the server matches them.
const std::vector<std::pair<std::string_view, std::regex>>& Patterns() {
  static const auto patterns = [] {
    std::vector<std::pair<std::string_view, std::regex>> out;
    for (const Route& route : kRoutes) {
      const auto [method, pattern] = Split(route);
      out.emplace_back(method, std::string(pattern));
    }
    return out;
  }();
  return patterns;
}

// Takes a request id for a session that has taken `taken` (in order). False, and nothing
// taken, when the id was taken before, or when the window is full and this one is older than
// all of it. Requests sent side by side arrive out of order; within the window any order is
// accepted.
bool TakeRequestId(std::vector<std::int64_t>& taken, std::int64_t id) {
  const auto at = std::lower_bound(taken.begin(), taken.end(), id);
  if (at != taken.end() && *at == id) return false;
  if (taken.size() >= kRequestIdWindow && at == taken.begin()) return false;
  taken.insert(at, id);
  if (taken.size() > kRequestIdWindow) taken.erase(taken.begin());
  return true;
}

}  // namespace

Answer ErrorAnswer(int status, std::int64_t code, std::string message) {
  return Answer{status, json::Marshal(errors::JSON{code, std::move(message)})};
}
// A session, MAC or unsealing check that refuses a request gives this one answer, so the client is
// not told which of them failed.
Answer NotAuthenticated() { return ErrorAnswer(401, 102, "Not authenticated."); }
Answer NotFound() { return ErrorAnswer(404, 0, "Not Found"); }
Answer Forbidden(std::string message) { return ErrorAnswer(403, 101, std::move(message)); }
Answer Conflict(std::string message) { return ErrorAnswer(409, 0, std::move(message)); }
Answer NotPermitted() { return ErrorAnswer(403, 101, ""); }
Answer BadRequest(std::string message) { return ErrorAnswer(400, 100, std::move(message)); }
Answer Internal(const Error& e) {
  return ErrorAnswer(500, 103, "Internal server error: " + e.Message());
}

std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission) {
  auto held = HeldPermissions(store, user_uuid);
  if (!held) return Internal(held.error());
  if (!Holds(*held, permission)) return NotPermitted();
  return std::nullopt;
}

// Set by a route that has logged its request itself; the server's logger runs on the same
// thread right after the answer is written.
static thread_local bool logged_on_this_thread = false;
// Set while this thread's request counts as in flight.
static thread_local bool in_flight_on_this_thread = false;
// Set when this thread's request was refused with its body unread: its connection ends after
// the answer.
static thread_local bool close_on_this_thread = false;

Time UtcNow() {
  Time now = Time::Now();
  return Time(now.Unix(), now.Nanos(), 0);
}

std::string NowText() { return UtcNow().Format(); }

// The digit test comes first because from_chars would accept a leading minus. "007" gives 7, "-5"
// and "" give none, and "9223372036854775808", one above the largest 64-bit value, is refused by
// from_chars as out of range.
std::optional<std::int64_t> DecimalNumber(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Index 0 is the whole matched path. An optional group that took no part in the match, such as the
// last one of the lookup route, also gives "".
std::string Call::Param(std::size_t i) const {
  return i < req.matches.size() ? std::string(req.matches[i]) : std::string();
}

std::string Call::Query(const std::string& name) const { return req.get_param_value(name.c_str()); }

bool Call::HasQuery(const std::string& name) const { return req.has_param(name.c_str()); }

// An absent parameter reads as "" and gives an empty list. Names are not trimmed, and an empty
// piece in the middle is kept: "a,,b" gives three names, while "a," gives just "a".
std::vector<std::string> Call::Attrs() const {
  std::vector<std::string> out;
  std::stringstream in(req.get_param_value("attrs"));
  for (std::string part; std::getline(in, part, ',');) out.push_back(part);
  return out;
}

bool Call::WantsAttr(std::string_view name) const {
  const std::vector<std::string> attrs = Attrs();
  return std::find(attrs.begin(), attrs.end(), name) != attrs.end();
}

std::string NewId() {
  auto id = uuid::New();
  // The random source failing is not something a test service can recover from.
  if (!id) std::abort();
  return id->Short();
}

Answer Service::Dispatch(const httplib::Request& req, const Route& route) {
  std::lock_guard lock(mu_);
  Call c{req, store_, *this, std::nullopt, {}, {}, {}};
  std::int64_t delay_ms = 0;
  std::vector<std::pair<std::string, std::int64_t>> padding;
  if (route.need == Route::Need::kAdmin) {
    if (!AdminAllowed(req)) return NotPermitted();
  } else if (auto injected = Injected(req)) {
    if (injected->status != 0) return *injected;
    delay_ms = injected->delay_ms;
    padding = std::move(injected->padding);
  }
  if (route.need == Route::Need::kSession) {
    auto s = FirstRecord<Session>(store_, "SELECT body FROM sessions WHERE id = ?",
                                  {req.get_header_value(kSessionHeader)});
    if (!s) return Internal(s.error());
    if (!*s || (*s)->state != route.state) return NotAuthenticated();
    if (!(*s)->key.empty()) {
      auto key = base64::RawURLDecodeStrict((*s)->key);
      if (!key) return Internal(key.error());
      (*s)->secret = ToSecret(*key);
    }
    // Until the SRP exchange agrees a session key, nothing is signed or sealed.
    if (route.mac && !(*s)->secret.empty()) {
      if (Answer a = CheckMac(req, **s); a.status != 200) return a;
    }
    auto me = FindPerson(store_, (*s)->user_uuid);
    if (!me) return Internal(me.error());
    if (!*me) return NotAuthenticated();
    c.session = std::move(**s);
    c.me = std::move(**me);
  }
  const bool sealed = c.session && !c.session->secret.empty() && route.body != Route::Body::kPlain;
  if (sealed && route.body != Route::Body::kRawIn) {
    if (!req.body.empty()) {
      auto opened = Open(c.session->secret, c.session->id, req.body);
      if (!opened) return NotAuthenticated();
      c.body = std::move(*opened);
    }
  } else {
    c.body = SecretString(req.body.begin(), req.body.end());
  }
  if (!route.permission.empty()) {
    if (auto refused = RefusedWithout(store_, c.me.UUID, route.permission)) {
      return *refused;
    }
  }
  if (route.vault) {
    auto reach = ReachOf(store_, c.me.UUID, c.Param(1));
    if (!reach) return Internal(reach.error());
    if (auto refused = Refusal(*reach, *route.vault)) return *refused;
    c.vault = std::move(*reach);
  }
  Answer a;
  try {
    a = route.run(c);
  } catch (const std::exception& e) {
    a = Internal(Error(e.what()));
  }
  if (!padding.empty() && a.status == 200 && a.body.starts_with('{')) {
    std::string padded = "{\"padding\":";
    for (const auto& [text, times] : padding) {
      for (std::int64_t i = 0; i < times; ++i) padded += text;
    }
    if (a.body != "{}") padded += ',';
    padded.append(a.body, 1);
    a.body = std::move(padded);
  }
  if (sealed && a.status == 200) {
    auto sealed_body = Seal(c.session->secret, c.session->id, a.body);
    a = sealed_body ? Answer{200, std::move(*sealed_body)} : Internal(sealed_body.error());
  }
  a.delay_ms = delay_ms;
  return a;
}

// A body is what a small request turns into a large one: it is refused before a byte of it is
// read when nothing would take it (an unknown path), when it is encoded (a few KiB of gzip
// inflate to gigabytes, so no request Content-Encoding is accepted), when its length is not
// announced (chunked, or read until the connection closes) and when it is longer than the
// bound.
std::optional<Answer> Service::RefusedBeforeBody(const httplib::Request& req) const {
  const bool encoded = req.has_header("Content-Encoding");
  if (!ReadsBody(req.method) && !encoded && !req.has_header("Content-Length") &&
      !req.has_header("Transfer-Encoding")) {
    return std::nullopt;
  }
  const bool routed = std::any_of(Patterns().begin(), Patterns().end(), [&](const auto& route) {
    return route.first == req.method && std::regex_match(req.path, route.second);
  });
  if (!routed) return NotFound();
  if (encoded)
    return ErrorAnswer(415, 105, "Unsupported Media Type: a request body is sent as it is");
  if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length"))
    return ErrorAnswer(411, 0, "Length Required");
  const std::optional<std::int64_t> length = DecimalNumber(req.get_header_value("Content-Length"));
  if (!length) return BadRequest("Content-Length is not a number");
  if (*length > kMaxBodyBytes)
    return ErrorAnswer(413, 118,
                       "Payload Too Large: at most " + std::to_string(kMaxBodyBytes) + " bytes");
  return std::nullopt;
}

// Changes both strings without taking mu_, so call it before requests are being served.
void Service::AllowAdmin(std::string host, std::string token) {
  admin_host_ = std::move(host);
  admin_token_ = std::move(token);
}

bool Service::AdminAllowed(const httplib::Request& req) const {
  // Until AllowAdmin has set a token, the test controls are refused for everyone, loopback
  // included.
  if (admin_token_.empty() || !IsLoopback(req.remote_addr)) return false;
  // A page in a browser can reach loopback too: a foreign Host header (DNS rebinding) or a
  // body it may send without asking first (text/plain, forms) is not the test that started us.
  if (req.get_header_value("Host") != admin_host_) return false;
  // GET is excused, but DELETE is not: clearing the log, for example, needs the JSON content type
  // even without a body.
  if (req.method != "GET" && !IsJsonType(req.get_header_value("Content-Type"))) return false;
  const std::string given = req.get_header_value("Authorization");
  return SameText(given, "Bearer " + admin_token_);
}

std::optional<Answer> Service::Injected(const httplib::Request& req) {
  for (auto it = injections.begin(); it != injections.end(); ++it) {
    if (!it->method.empty() && it->method != req.method) continue;
    if (!req.path.starts_with(it->path_prefix)) continue;
    Answer a = it->answer;
    if (--it->remaining <= 0) injections.erase(it);
    return a;
  }
  return std::nullopt;
}

Answer Service::CheckMac(const httplib::Request& req, Session& s) {
  // "v1|<request id>|<16 characters>"
  std::string header = req.get_header_value(std::string(transport::kMACHeader));
  std::size_t a = header.find('|');
  std::size_t b = a == std::string::npos ? a : header.find('|', a + 1);
  if (b == std::string::npos || header.substr(0, a) != "v1") return NotAuthenticated();
  std::string request_id = header.substr(a + 1, b - a - 1);
  std::string given = header.substr(b + 1);
  const std::optional<std::int64_t> id = DecimalNumber(request_id);
  if (!id || s.secret.empty()) return NotAuthenticated();
  // The client signs the URL it sent: its host, the raw target with path and query.
  std::string url = "https://" + req.get_header_value("Host") + req.target;
  auto want = transport::ComputeRequestMAC(s.secret, req.method, url, s.id, request_id);
  if (!want) return NotAuthenticated();
  if (!SameText(*want, given)) return NotAuthenticated();
  // A genuine MAC over a request id this session has already accepted is a replay.
  if (!TakeRequestId(s.request_ids, *id)) return NotAuthenticated();
  if (Status st = SaveSession(store_, s); !st) return Internal(st.error());
  return Answer{};
}

void Service::LogRequest(const httplib::Request& req, int status, std::size_t bytes) {
  std::string mac = req.get_header_value(std::string(transport::kMACHeader));
  // The log keeps the MAC header's request id but not the MAC itself.
  std::string mac_note = mac.empty() ? "" : mac.substr(0, mac.rfind('|'));
  const LogEntry entry{.at = NowText(),
                       .method = req.method,
                       .path = req.target,
                       .session_id = req.get_header_value(kSessionHeader),
                       .client = req.get_header_value("X-Tarnwick-Client"),
                       .user_agent = req.get_header_value("User-Agent"),
                       .mac = mac_note,
                       .status = status,
                       .bytes = static_cast<std::int64_t>(bytes)};
  (void)store_.Run("INSERT INTO request_log (body) VALUES (?)", {json::Marshal(entry)});
}

void Service::Arrived(const httplib::Request& req) {
  std::string connection = forwarded_for_ ? req.get_header_value("Forwarded") : "";
  // A request straight to the plain listener has the connection's own address.
  if (connection.empty()) connection = req.remote_addr + ":" + std::to_string(req.remote_port);
  std::lock_guard lock(traffic_mu);
  traffic.connections.insert(std::move(connection));
  traffic.peak_in_flight = std::max(traffic.peak_in_flight, ++traffic.in_flight);
}

void Service::Departed() {
  std::lock_guard lock(traffic_mu);
  --traffic.in_flight;
}

void Service::Install(httplib::Server& server) {
  for (const Route& route : kRoutes) {
    const auto [method, path] = Split(route);
    const std::string pattern(path);
    auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) {
      Answer a = Dispatch(req, route);
      // Logged before the answer leaves, so a client that has its answer finds its request in
      // the log; the logger below then leaves this request alone.
      if (route.need != Route::Need::kAdmin) {
        std::lock_guard lock(mu_);
        LogRequest(req, a.status, a.body.size());
        logged_on_this_thread = true;
      }
      // Done before the answer leaves: a client that sends its next request on receiving this
      // answer must not find this one still counted.
      if (std::exchange(in_flight_on_this_thread, false)) Departed();
      Deliver(a, req, res);
    };
    if (method == "GET") {
      server.Get(pattern, handler);
    } else if (method == "POST") {
      server.Post(pattern, handler);
    } else if (method == "PUT") {
      server.Put(pattern, handler);
    } else if (method == "PATCH") {
      server.Patch(pattern, handler);
    } else if (method == "DELETE") {
      server.Delete(pattern, handler);
    }
  }

  // Unknown paths and answers without a body get the error record for their status.
  httplib::Server::HandlerWithResponse on_error = [](const httplib::Request&,
                                                     httplib::Response& res) {
    if (!res.body.empty() || res.content_provider_) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    Answer a =
        res.status == 404 ? ErrorAnswer(404, 0, "Not Found") : ErrorAnswer(res.status, 0, "");
    res.set_content(a.body, "application/json");
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(on_error);
  // A body that is not to be read is refused from the headers, before the library reads it:
  // a client that asks first (Expect: 100-continue) is answered instead of being asked for it,
  // any other before routing. The body stays unread, so the connection closes after the answer.
  // The library's own bound is the same, for whatever passes here.
  server.set_payload_max_length(static_cast<std::size_t>(kMaxBodyBytes));
  auto refuse = [this](const httplib::Request& req, httplib::Response& res) {
    close_on_this_thread = false;
    std::optional<Answer> refused = RefusedBeforeBody(req);
    if (!refused) return false;
    Deliver(*refused, req, res);
    res.set_header("Connection", "close");
    close_on_this_thread = true;
    return true;
  };
  server.set_expect_100_continue_handler(
      [refuse](const httplib::Request& req, httplib::Response& res) {
        return refuse(req, res) ? res.status : 100;
      });
  // The simulated round trip: held on the connection's own worker before any lock is taken, so
  // concurrent requests wait side by side. Test controls answer at once and are not counted.
  server.set_pre_routing_handler(
      [this, refuse](const httplib::Request& req, httplib::Response& res) {
        if (refuse(req, res)) return httplib::Server::HandlerResponse::Handled;
        if (!req.path.starts_with("/__admin/")) {
          Arrived(req);
          in_flight_on_this_thread = true;
          if (latency_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency_ms_));
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  // The logger runs on the request's thread once its answer is written.
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (std::exchange(close_on_this_thread, false)) CloseConnection(req);
    // A request no route took (an unknown path) leaves the count here.
    if (std::exchange(in_flight_on_this_thread, false)) Departed();
    if (std::exchange(logged_on_this_thread, false)) return;
    if (req.path.starts_with("/__admin/")) return;
    std::lock_guard lock(mu_);
    LogRequest(req, res.status, res.body.size());
  });
}

}  // namespace lmr::devserver
