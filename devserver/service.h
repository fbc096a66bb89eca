// The HTTP face of the service: routes, the checks every request passes (session, MAC, sealed
// bodies), error answers, injected answers for tests and the request log.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ids.h"
#include "json/codec.h"
#include "json/json.h"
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

// A session row as the request handlers see it.
struct Session {
  std::string id;
  std::string user_uuid;
  std::string device_uuid;
  std::string state;  // "lookup", "srp", "mfa", "active", "ended"
  SecretBytes key;
};

// One request in flight: the request, its path parameters, its session and its opened body.
struct Call {
  const httplib::Request& req;
  std::optional<Session> session;
  SecretString body;  // plaintext: opened when the route is sealed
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

class Service {
 public:
  // `latency_ms`: every request but the test controls is held that long before it is
  // handled, outside the service's lock (a simulated round trip).
  explicit Service(Store store, std::int64_t latency_ms = 0)
      : store_(std::move(store)), latency_ms_(latency_ms) {}
  // Installs every route on the server.
  void Install(httplib::Server& server);
  // Opens the test controls to requests that name `host` ("127.0.0.1:PORT", where the service
  // listens) in their Host header and carry "Authorization: Bearer <token>". Until then, and
  // for every other request, they answer 403.
  void AllowAdmin(std::string host, std::string token);
  // Behind the HTTPS front every request comes over one of the front's own connections; the
  // front names the client's connection in the Forwarded header, which then tells them apart.
  void TrustForwardedFor() { forwarded_for_ = true; }

 private:
  enum Flags : unsigned {
    kNoSession = 0,
    kSession = 1,   // the X-Tarnwick-Session-ID header must name a session in an allowed state
    kMac = 2,       // ... and the request must carry a valid MAC
    kSealed = 4,    // the body is opened and the 200 answer sealed with the session key
    kAdmin = 8,     // loopback-only test controls: not logged, never injected
    kRawBody = 16,  // with kSealed: the body is taken as it came, only the answer is sealed
  };
  using Handler = Answer (Service::*)(Call&);

  void Route(httplib::Server& server, const char* method, const char* pattern, unsigned flags,
             std::set<std::string> states, Handler handler);
  // The refusal of a request whose body is not to be read, from its headers alone: see
  // service.cc.
  std::optional<Answer> RefusedBeforeBody(const httplib::Request& req) const;
  Answer Dispatch(const httplib::Request& req, unsigned flags, const std::set<std::string>& states,
                  Handler handler);
  std::optional<Answer> Injected(const httplib::Request& req);
  Answer CheckMac(const httplib::Request& req, const Session& s);
  bool AdminAllowed(const httplib::Request& req) const;
  Result<std::optional<Session>> LoadSession(const std::string& id);
  // `bytes`: the size of the answer's body.
  void LogRequest(const httplib::Request& req, int status, std::size_t bytes);
  Answer Sealed(const Session& s, const std::string& plaintext);

  // Sign-in.
  Answer Lookup(Call& c);
  Answer RegisterDevice(Call& c);
  Answer ReauthorizeDevice(Call& c);
  Answer SRPExchange(Call& c);
  Answer Verify(Call& c);
  Answer MFA(Call& c);
  Answer Duo(Call& c);
  Answer CheckDuo(Call& c);
  Answer Signout(Call& c);
  // Account.
  Answer KeySets(Call& c);
  Answer AccountInfo(Call& c);
  Answer AccountOverview(Call& c);
  Answer UpdateCheck(Call& c);
  // Vaults, items, templates and files.
  Answer Templates(Call& c);
  Answer Vaults(Call& c);
  Answer GetVault(Call& c);
  Answer CreateVault(Call& c);
  Answer DeleteVault(Call& c);
  Answer EmptyTrash(Call& c);
  Answer ItemOverviews(Call& c);
  Answer GetItem(Call& c);
  Answer UpdateItems(Call& c);
  Answer UploadFile(Call& c);
  // Groups, their members and vault access grants.
  void InstallGroups(httplib::Server& server, unsigned in_session);
  Answer GetGroup(Call& c);
  Answer CreateGroup(Call& c);
  Answer DeleteGroup(Call& c);
  Answer UpdateGroup(Call& c, bool permissions);
  Answer UpdateGroupAttributes(Call& c);
  Answer UpdateGroupPermissions(Call& c);
  Answer AddGroupMembers(Call& c);
  Answer RemoveGroupMember(Call& c);
  Answer AddVaultAccess(Call& c);
  Answer RemoveVaultAccess(Call& c);
  Answer DownloadFileV1(Call& c);
  Answer DownloadFileV2(Call& c);
  // Provisioning people.
  Answer ProvisionUser(Call& c);
  Answer StartTransfer(Call& c);
  Answer AcceptTransfer(Call& c);
  Answer TransferableKeys(Call& c);
  Answer TransferPersonalVault(Call& c);
  Answer CompleteTransfer(Call& c);
  // People and the activity log.
  void InstallPeople(httplib::Server& server);
  Answer ListUsers(Call& c);
  Answer GetUser(Call& c);
  Answer SuspendUser(Call& c);
  Answer ReactivateUser(Call& c);
  Answer DeleteUser(Call& c);
  Answer ChangePersonName(Call& c);
  Answer EnableTravel(Call& c);
  Answer DisableTravel(Call& c);
  Answer AuditEvents(Call& c);
  Answer SetUserState(Call& c, std::string_view state, std::string_view action);
  Answer SetTravelMode(Call& c, bool on);
  // Test controls.
  Answer AdminHealth(Call& c);
  Answer AdminMFA(Call& c);
  Answer AdminTOTP(Call& c);
  Answer AdminLockout(Call& c);
  Answer AdminLookup(Call& c);
  Answer AdminClearLookup(Call& c);
  Answer AdminDevice(Call& c);
  Answer AdminInject(Call& c);
  Answer AdminSession(Call& c);
  Answer AdminSessions(Call& c);
  Answer AdminLog(Call& c);
  Answer AdminClearLog(Call& c);
  Answer AdminTraffic(Call& c);
  Answer AdminUpdate(Call& c);
  Answer AdminFile(Call& c);
  Answer AdminSeedItems(Call& c);
  Answer AdminVaults(Call& c);
  Answer AdminAcl(Call& c);
  Answer AdminPubKey(Call& c);
  Answer AdminInvitation(Call& c);
  Answer AdminProvisioning(Call& c);

  struct Injection {
    std::string method;       // empty: any
    std::string path_prefix;  // empty: any
    Answer answer;            // status 0: the real answer, only delayed
    std::int64_t remaining = 1;
  };

  // Every route's method and pattern, as the server matches them.
  std::vector<std::pair<std::string, std::regex>> routes_;
  std::mutex mu_;
  Store store_;
  const std::int64_t latency_ms_;
  std::string admin_host_;
  std::string admin_token_;
  std::vector<Injection> injections_;

  // What came in since the log was last emptied: the client connections the requests came
  // over, and the most requests in flight at once (test controls excluded). Kept apart from
  // mu_, which a request takes only after its simulated round trip.
  struct Traffic {
    std::set<std::string> connections;
    int in_flight = 0;
    int peak_in_flight = 0;
  };
  void Arrived(const httplib::Request& req);
  void Departed();
  std::mutex traffic_mu_;
  Traffic traffic_;
  bool forwarded_for_ = false;
};

}  // namespace lmr::devserver
