// The HTTP face of the service: routes, the checks every request passes (session, MAC, sealed
// bodies), error answers, injected answers for tests and the request log.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "records.h"
#include "store.h"
#include "util/bytes.h"
#include "util/error.h"

// Only the routing (service.cc) and the delivery (deliver.cc) need the HTTP library whole;
// handlers reach the request through Call.
namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace lmr::devserver {

// What a handler answers: a status and a body. Bodies of sealed routes are sealed with the
// session key by the framework when the status is 200.
struct Answer {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  // The rest only shapes injected answers (see Deliver).
  std::vector<std::pair<std::string, std::string>> headers = {};
  // When set, the body is these pieces, each repeated its count of times, streamed out.
  std::vector<std::pair<std::string, std::int64_t>> parts = {};
  // "length": Content-Length of the whole body, half of it sent, then the connection closed;
  // "chunked": a chunked answer closed after its first half, without the last chunk.
  std::string cut = "";
  std::int64_t delay_ms = 0;  // waited before the answer leaves
  // Of a real answer let through (status 0): a first member "padding" added to its JSON object,
  // before it is sealed, whose value is the text of these pieces, each repeated its count of
  // times.
  std::vector<std::pair<std::string, std::int64_t>> padding = {};
};

// Writes the answer into the HTTP response, waiting, streaming or cutting it as it asks.
// A plain answer goes zstd-compressed to a client that accepts it.
void Deliver(const Answer& a, const httplib::Request& req, httplib::Response& res);

// The error answer: the status and an error record in the body.
Answer ErrorAnswer(int status, std::int64_t code, std::string message);
Answer NotAuthenticated();
// 403 with code 101 and no message of its own: the client shows its designed message for a
// missing permission.
Answer NotPermitted();
Answer BadRequest(std::string message);
Answer NotFound();
// 403 with code 101 and a message of its own.
Answer Forbidden(std::string message);
Answer Conflict(std::string message);
Answer Internal(const Error& e);
// NotPermitted for a person without the group permission, or nothing when they hold it.
std::optional<Answer> RefusedWithout(Store& store, const std::string& user_uuid,
                                     std::string_view permission);

// Runs `body` inside a transaction; its answer is returned, and only a 200 is committed.
template <class F>
Answer InTransaction(Store& store, F body) {
  if (Status st = store.Begin(); !st) return Internal(st.error());
  Answer a;
  try {
    a = body();
  } catch (...) {
    store.Rollback();
    throw;
  }
  if (a.status != 200) {
    store.Rollback();
    return a;
  }
  if (Status st = store.Commit(); !st) return Internal(st.error());
  return a;
}

class Service;

// Bits of an access record's rights. Reading a vault's items: the client tests this bit too.
inline constexpr std::uint64_t kACLRead = 0x20;
// Creating, changing and trashing items.
inline constexpr std::uint64_t kACLWrite = 0x40;
// Deleting the vault, emptying its Trash, granting and revoking access to it.
inline constexpr std::uint64_t kACLManage = 0x2;
// The rights a vault's creator and a granted person get: bits 0 to 30.
inline constexpr std::uint64_t kACLAll = 0x7FFFFFFF;

// One vault as one person reaches it.
struct Reach {
  std::optional<StoredVault> vault = {};  // none: there is no such vault
  // The access records that reach the person: their own first, then their groups'.
  std::vector<model::VaultAccess> records = {};
  std::uint64_t acl = 0;  // the rights of all those records together

  bool Reached() const { return !records.empty(); }
  bool Allows(std::uint64_t right) const { return (acl & right) == right; }
  // The key id of the vault key, the one that sealed the attributes; empty when none did.
  std::string KeyId() const;
};

// One request in flight: the request, its path parameters, its session and its opened body.
struct Call {
  const httplib::Request& req;
  Store& store;
  Service& service;
  std::optional<Session> session;
  Person me;          // inside a session: the person signing in or signed in
  SecretString body;  // plaintext: opened when the route is sealed
  Reach vault;        // for a route that names a vault: how the caller reaches it
  // The i-th group of the route's pattern (1 is the first); "" past the last.
  std::string Param(std::size_t i) const;
  // The query parameter `name`; "" when absent.
  std::string Query(const std::string& name) const;
  bool HasQuery(const std::string& name) const;
  // The names in the comma-separated "attrs" query parameter, in the order given.
  std::vector<std::string> Attrs() const;
  bool WantsAttr(std::string_view name) const;
};

// The whole number that `text` writes in decimal digits alone (no sign, no space), or none when
// it is anything else or too large.
std::optional<std::int64_t> DecimalNumber(std::string_view text);

// The body of the call read into its record; the error says what does not fit.
template <class T>
Result<T> ReadBody(const Call& c) {
  return json::Unmarshal<T>(std::string_view(c.body.data(), c.body.size()));
}

// One route of the table: what a request must carry before its handler runs, and the handler.
// The checks run in the order of the members: the session and its MAC, the body opened, the
// permission, the vault.
struct Route {
  enum class Need {
    kNothing,  // anyone: plain JSON both ways
    kAdmin,    // the test that started the service (see Service::AllowAdmin): plain JSON
    kSession,  // a session in `state`
  };
  // With a session key (none is agreed before the SRP exchange):
  enum class Body {
    kSealed,  // opened with the session key; a 200 answer sealed with it
    kPlain,   // as it came, both ways (the bytes of a file)
    kRawIn,   // taken as it came; the answer sealed
  };
  // "METHOD path": the path is a regular expression over the whole path, whose groups are the
  // handler's parameters.
  std::string_view request;
  Answer (*run)(Call& c);
  Need need = Need::kSession;
  std::string_view state = "active";
  bool mac = true;  // with a session key: the request carries a valid MAC
  Body body = Body::kSealed;
  // A group permission the caller must hold ("SuspendPerson", ...), else 403.
  std::string_view permission = {};
  // The path's first group names a vault the caller must reach with these rights (0: any
  // access record), else 404 or 403.
  std::optional<std::uint64_t> vault = std::nullopt;
};

// Every route the service answers (routes.cc).
extern const std::vector<Route> kRoutes;

class Service {
 public:
  // `latency_ms`: every request but the test controls is held that long before it is
  // handled, outside the service's lock (a simulated round trip).
  explicit Service(Store store, std::int64_t latency_ms = 0)
      : store_(std::move(store)), latency_ms_(latency_ms) {}
  // Installs every route of kRoutes on the server.
  void Install(httplib::Server& server);
  // Opens the test controls to requests that name `host` ("127.0.0.1:PORT", where the service
  // listens) in their Host header and carry "Authorization: Bearer <token>". Until then, and
  // for every other request, they answer 403.
  void AllowAdmin(std::string host, std::string token);
  // Behind the HTTPS front every request comes over one of the front's own connections; the
  // front names the client's connection in the Forwarded header, which then tells them apart.
  void TrustForwardedFor() { forwarded_for_ = true; }

  // Answers a test set for later requests (POST /__admin/inject).
  struct Injection {
    std::string method;       // empty: any
    std::string path_prefix;  // empty: any
    Answer answer;            // status 0: the real answer, only delayed
    std::int64_t remaining = 1;
  };
  std::vector<Injection> injections;

  // What came in since the log was last emptied: the client connections the requests came
  // over, and the most requests in flight at once (test controls excluded). Kept under its own
  // lock, which a request takes before its simulated round trip, the service's lock after.
  struct Traffic {
    std::set<std::string> connections;
    int in_flight = 0;
    int peak_in_flight = 0;
  };
  std::mutex traffic_mu;
  Traffic traffic;

 private:
  // The refusal of a request whose body is not to be read, from its headers alone: see
  // service.cc.
  std::optional<Answer> RefusedBeforeBody(const httplib::Request& req) const;
  Answer Dispatch(const httplib::Request& req, const Route& route);
  std::optional<Answer> Injected(const httplib::Request& req);
  // Takes the request id of a request whose MAC is good.
  Answer CheckMac(const httplib::Request& req, Session& s);
  bool AdminAllowed(const httplib::Request& req) const;
  // `bytes`: the size of the answer's body.
  void LogRequest(const httplib::Request& req, int status, std::size_t bytes);
  void Arrived(const httplib::Request& req);
  void Departed();

  std::mutex mu_;
  Store store_;
  const std::int64_t latency_ms_;
  std::string admin_host_;
  std::string admin_token_;
  bool forwarded_for_ = false;
};

}  // namespace lmr::devserver
