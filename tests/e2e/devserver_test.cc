// The service side of sign-in, driven over HTTP the way the client drives it: lmr-devserver
// is started on a free port and spoken to with the project's own SRP, sealing and MAC code.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base64/base64.h"
#include "crypto/jwk/message.h"
#include "crypto/keyset.h"
#include "crypto/muk.h"
#include "crypto/secretkey.h"
#include "crypto/sha/sha.h"
#include "crypto/srpx.h"
#include "crypto/symmetrickey.h"
#include "harness.h"
#include "json/json.h"
#include "local/decryptedkeysets.h"
#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "local/filereferences.h"
#include "server/model/item.h"
#include "server/model/keyset.h"
#include "server/model/template.h"
#include "server/model/vault.h"
#include "server/model/vaultitem.h"
#include "testutil/json_doc.h"
#include "testutil/known_answers.h"
#include "transport/mac.h"
#include "uuid/uuid.h"

namespace lmr::devserver_e2e {
namespace {

using testutil::Json;
namespace fs = std::filesystem;

// The id is fixed so that a later lookup in the same test finds the device an earlier SignIn
// registered. The Duo test relies on this: it signs in twice against one database, and SignIn
// copes with both a registered and an unregistered device.
constexpr const char* kDevice = "aaaaaaaaaaaaaaaaaaaaaaaaab";

// The status stays 0 unless curl finishes the transfer, so a refused connection or a timeout fails
// a comparison with any HTTP status instead of passing unnoticed. The body is kept as raw bytes
// and parsed only when json() is called, since file downloads are not JSON.
struct HttpAnswer {
  long status = 0;
  std::string body;
  Json json() const { return Json::parse(body); }
};

// curl may hand over one answer in several pieces, so the data is appended rather than assigned,
// and by length because file bodies may hold zero bytes. The return value must equal the bytes
// received; any other count makes curl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Makes one request on a handle of its own, so no header, connection or body setting carries over
// to the next call. That also lets HeldAnswersWaitSideBySide call it from six threads at once
// without sharing a handle.
HttpAnswer Http(const std::string& method, const std::string& url,
                const std::vector<std::string>& headers = {},
                const std::optional<std::string>& body = std::nullopt) {
  HttpAnswer a;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Setting POSTFIELDS below turns the request into a POST; this option replaces the verb that is
  // sent, so a PUT, PATCH or DELETE with a body keeps its own name.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  // A bodiless PUT or DELETE still says "Content-Length: 0"; the service's HTTP library
  // would otherwise wait for a body until the connection closes.
  std::string payload = body.value_or("");
  if (body || method != "GET") {
    // The size is given explicitly because curl would otherwise measure the body with strlen. The
    // upload test sends a body whose first byte is zero, which would then go out as zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    // curl keeps this pointer and does not copy the data, so payload has to live until
    // curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  }
  // A service that stops answering fails the test (status 0) rather than hanging it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(e2e::kRunLimit.count()));
  // curl reports CURLE_OK for answers such as 401 or 404 too, as it is not told to fail on them,
  // so the tests see the service's refusals as ordinary statuses.
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  // The handle refers to the header list while the request runs, so the list is freed only after
  // the transfer is done.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return a;
}

// Computes SHA-256 over the two inputs' raw digests joined in order, and encodes the result as
// unpadded base64url: 32 bytes become 43 characters. The order matters. The client's hash takes
// the account key id and then the session id; the server's takes the session id and then the
// client's hash in its encoded form.
std::string VerifyHash(std::string_view a, std::string_view b) {
  auto ha = sha::Sha256(a);
  auto hb = sha::Sha256(b);
  // Each digest is 32 bytes, so the joined buffer is 64 bytes with a fixed boundary. Joining the
  // inputs themselves would make "ab" with "c" the same as "a" with "bc".
  Bytes joined(ha.begin(), ha.end());
  joined.insert(joined.end(), hb.begin(), hb.end());
  return base64::RawURLEncode(sha::Sha256(joined));
}

// The same record is sent in plain JSON when the device is registered and again inside the sealed
// verification and second-factor bodies, so it is built in one place to keep them equal.
Json DeviceRecord(const std::string& uuid) {
  return {{"uuid", uuid},
          {"clientName", "Lumora CLI"},
          {"clientVersion", "055001"},
          {"name", "e2e-host"},
          {"model", "amd64"},
          {"osName", "Linux"},
          {"osVersion", "6.1.0"},
          {"userAgent", "Lumora CLI/055001 (linux)"}};
}

// A signed-in session as the client holds it.
struct Session {
  // Goes into the session header, serves as the id of the key that seals bodies, and is part of
  // what the request MAC is made from.
  std::string id;
  // The raw key both sides derive through SRP. It seals the bodies and makes the MACs.
  SecretBytes key;
  // The number for the next request's MAC. The service takes a number once, so it must go up with
  // every MAC made from it. A copy of a Session counts on separately from the original.
  std::uint64_t next_request = 1;
};

// Gives each test a database and a service process of its own. SetUp seeds the database, starts
// the service on it and learns its address and admin token; the helpers then need base_, seeded_
// and admin_token_ filled in. Derived fixtures change the command lines through SeedArgs and
// ServeArgs, which work as overrides because SetUp calls them, not the constructor.
class DevServer : public ::testing::Test {
 protected:
  // The seed command's arguments after the database.
  virtual std::vector<std::string> SeedArgs() const {
    // The 1000 iterations keep key derivation quick and come back as the P2C value that the first
    // sign-in test checks. With --json the command prints the record SetUp parses into seeded_.
    return {"--email", email_, "--password", password_, "--iterations", "1000", "--json"};
  }

  // The serve command's arguments after the database and port.
  virtual std::vector<std::string> ServeArgs() const { return {}; }

  // The steps depend on one another: the service needs a seeded database, the address comes from
  // its first output line, and the token file is read after that. A failed ASSERT leaves SetUp
  // early; gtest then skips the test body but still runs TearDown.
  void SetUp() override {
    db_ = sandbox_.Root() + "/service.db";
    e2e::Invocation inv;
    inv.binary = LMR_DEVSERVER_BINARY;
    inv.args = {"seed", "--db", db_};
    for (const std::string& a : SeedArgs()) inv.args.push_back(a);
    inv.env = sandbox_.BaseEnv();
    e2e::RunResult seed = e2e::RunProgram(inv);
    ASSERT_EQ(seed.status, 0) << seed.err;
    seeded_ = Json::parse(seed.out);
    // Port 0 lets the system pick a free port, so tests can run next to each other; the service
    // then has to say which one it got.
    std::vector<std::string> serve = {"serve", "--db", db_, "--port", "0"};
    for (const std::string& a : ServeArgs()) serve.push_back(a);
    server_.emplace(*e2e::Process::Start(LMR_DEVSERVER_BINARY, serve, sandbox_.BaseEnv()));
    // A service that ends without printing anything yields an empty line, which fails the check
    // below with the line shown, instead of leaving base_ pointing nowhere.
    std::string line = server_->ReadLine().value_or("");
    ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
    base_ = "http://" + line.substr(std::string("listening on ").size());
    // Each start of the service writes a new token, so the file is read after the listening line.
    // Trailing newlines are cut because the token is placed in a header line as it is.
    admin_token_ = e2e::ReadFileOrEmpty(db_ + ".admin-token");
    while (!admin_token_.empty() && admin_token_.back() == '\n') admin_token_.pop_back();
    ASSERT_FALSE(admin_token_.empty());
  }

  void TearDown() override {
    // SetUp may have stopped before the process was started, in which case there is nothing to
    // stop.
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << "the service ends cleanly on SIGTERM";
    }
  }

  // Drives the service's test controls with the token. A null body sends none. It expects 200, so
  // a test of a control that should be refused has to go through Http directly, as the misfit case
  // in the lookup test does.
  Json Admin(const std::string& method, const std::string& path, const Json& body = nullptr) {
    auto a = Http(method, base_ + "/__admin/" + path,
                  {"Content-Type: application/json", "Authorization: Bearer " + admin_token_},
                  body.is_null() ? std::nullopt : std::optional<std::string>(body.dump()));
    EXPECT_EQ(a.status, 200) << path << ": " << a.body;
    return a.json();
  }

  // The path carries the six characters of the secret key that follow its three-character prefix:
  // a key beginning "A3-ABCDEF" gives "ABCDEF". The key is the seeded user's whatever address is
  // asked for, so an unknown address differs from a good lookup in the address alone.
  HttpAnswer Lookup(const std::string& email, const std::string& device = kDevice) {
    return Http("GET", base_ + "/api/v2/auth/" + email + "/A3/" +
                           seeded_["secretKey"].get<std::string>().substr(3, 6) + "/" + device);
  }

  // Lookup (registering the device when asked), SRP and verification. Returns the
  // verification answer's status; fills `session` and `verified` on success.
  long SignIn(const std::string& password, Session& session, Json& verified) {
    // The steps in the middle use EXPECT because gtest's ASSERT macros need a function returning
    // void. Only a refused lookup and a refused verification are returned as a status; trouble in
    // between is a test failure.
    HttpAnswer look = Lookup(email_);
    if (look.status != 200) return look.status;
    Json lookup = look.json();
    // Registering uses the session id of the first lookup. The second lookup replaces the whole
    // answer, so the session id and SRP parameters below are read after this block, never from the
    // first one.
    if (lookup["status"] == "device-not-registered") {
      HttpAnswer reg = Http("POST", base_ + "/api/v1/device",
                            {"X-Tarnwick-Session-ID: " + lookup["sessionID"].get<std::string>()},
                            DeviceRecord(kDevice).dump());
      EXPECT_EQ(reg.status, 200) << reg.body;
      lookup = Lookup(email_).json();
    }
    EXPECT_EQ(lookup["status"], "ok");
    const std::string sid = lookup["sessionID"];
    // This refers into lookup, which must not be assigned again while auth is in use.
    const Json& auth = lookup["userAuth"];
    auto sk = crypto::NewSecretKey(seeded_["secretKey"].get<std::string>());
    EXPECT_TRUE(sk);
    // Method, algorithm, iterations and salt come from the service's answer, so the client derives
    // the same secret as the seeded record. Password and secret key both go in: a wrong password
    // still makes a usable SRP object, but one that arrives at a different session key.
    auto srp = crypto::NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
        email_, password, *sk, auth["method"].get<std::string>(), auth["alg"].get<std::string>(),
        auth["iterations"].get<std::uint32_t>(), auth["salt"].get<std::string>(), sid);
    EXPECT_TRUE(srp);
    // There is no shared key yet, so this exchange travels as plain JSON. It is expected to
    // succeed even with a wrong password; the mismatch shows at verification.
    HttpAnswer exchange = Http("POST", base_ + "/api/v1/auth", {"X-Tarnwick-Session-ID: " + sid},
                               Json{{"sessionID", sid}, {"userA", *srp->HexA()}}.dump());
    EXPECT_EQ(exchange.status, 200) << exchange.body;
    // The service's public value has to be set before the session key can be asked for.
    EXPECT_TRUE(srp->SetB(exchange.json()["userB"].get<std::string>()));
    auto key = srp->SessionRawKey();
    EXPECT_TRUE(key);
    const std::string client_hash = VerifyHash(lookup["accountKeyUuid"].get<std::string>(), sid);
    Json input = {{"sessionID", sid},
                  {"clientVerifyHash", client_hash},
                  {"client", "Lumora CLI/055001"},
                  {"device", DeviceRecord(kDevice)}};
    // The body is sealed with the key just derived, so a service holding a different key cannot
    // open it. This is where a wrong password ends in 401.
    HttpAnswer verify = Http("POST", base_ + "/api/v2/auth/verify",
                             {"X-Tarnwick-Session-ID: " + sid}, Seal(sid, *key, input));
    if (verify.status != 200) return verify.status;
    verified = Open(sid, *key, verify.body);
    // The expected value is computed from this session's id and the hash sent above, so an answer
    // belonging to another sign-in would not match.
    EXPECT_EQ(verified["serverVerifyHash"], VerifyHash(sid, client_hash));
    EXPECT_EQ(verified["userUuid"], seeded_["userUuid"]);
    // Verification carried no MAC, so request numbering starts at 1 with the first Call. On a
    // refused verification the function has already returned and session is left as it was.
    session = Session{sid, *key, 1};
    return verify.status;
  }

  // Encrypts the JSON text under the session key, with the session id as key id, and returns the
  // message as JSON text. Open is its inverse.
  static std::string Seal(const std::string& sid, const SecretBytes& key, const Json& body) {
    std::string text = body.dump();
    auto msg = crypto::NewSessionSymmetricKey(sid, key).Encrypt(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return json::Marshal(*msg);
  }

  // Returns a null JSON value when the body is not a sealed message or does not open with this
  // key, so a refusal sent in plain JSON also ends up as null here.
  static Json Open(const std::string& sid, const SecretBytes& key, const std::string& body) {
    auto msg = jwk::InitJwkMessage(body);
    if (!msg) return nullptr;
    auto plain = crypto::NewSessionSymmetricKey(sid, key).Decrypt(*msg);
    if (!plain) return nullptr;
    return Json::parse(std::string(plain->begin(), plain->end()));
  }

  // A request inside the session, with its MAC; `mac` replaces the header when given.
  HttpAnswer Call(Session& s, const std::string& method, const std::string& path,
                  const std::optional<Json>& body = std::nullopt,
                  std::optional<std::string> mac = std::nullopt) {
    // The MAC is made over the full URL including host and query, so the very string that is
    // requested has to be used for it.
    std::string url = base_ + path;
    // Without a given MAC one is made and a request number is used up. A given value leaves the
    // counter alone: an empty string sends no MAC header, and any other text is sent as it stands.
    if (!mac) mac = *transport::RequestMACHeader(s.key, method, url, s.id, s.next_request++);
    std::vector<std::string> headers{"X-Tarnwick-Session-ID: " + s.id};
    if (!mac->empty()) headers.push_back("X-Tarnwick-MAC: " + *mac);
    // An absent body sends none; a present one is sealed, which is why the raw file upload does
    // not come through here.
    return Http(method, url, headers,
                body ? std::optional<std::string>(Seal(s.id, s.key, *body)) : std::nullopt);
  }

  // Declared ahead of server_, so it is destroyed after it and the directory with the database
  // outlives the process object.
  e2e::Sandbox sandbox_;
  std::string db_;
  // The plus sign is there to be handled: in a query string a bare "+" stands for a space, so the
  // admin queries below write it as %2B.
  std::string email_ = "wendy+e2e@lumora.test";
  // Leading, trailing and inner spaces and an accented letter: sign-in works only if the seed
  // command and the client code treat such a password alike.
  std::string password_ = "  tr\u00e8s secret  ";
  // What the seed command reported. The helpers take the secret key and the user's id from it.
  Json seeded_;
  std::optional<e2e::Process> server_;
  std::string base_;
  std::string admin_token_;
};

// Checks VerifyHash itself against recorded values. The sign-in tests compare the service with
// this helper, so they could not tell a mistake shared by both sides.
TEST(DevServerHashes, VerifyHashesMatchKnownAnswers) {
  const Json& answers = lmr::testing::KnownAnswers();
  for (const auto& c : answers["verifyHashes"]) {
    std::string client =
        VerifyHash(c["accountKeyUuid"].get<std::string>(), c["sessionId"].get<std::string>());
    EXPECT_EQ(client, c["clientVerifyHash"]);
    // The server's hash is built on the client hash computed above, so this covers both links of
    // the chain.
    EXPECT_EQ(VerifyHash(c["sessionId"].get<std::string>(), client), c["serverVerifyHash"]);
  }
}

// Follows one session from sign-in to sign-out. The order matters near the end: the log is read
// last, so that it contains the refused requests as well.
TEST_F(DevServer, SignInThenSessionRequestsNeedTheMac) {
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  // With no second factor set up, the session can be used straight after verification.
  EXPECT_FALSE(verified.contains("mfa"));

  HttpAnswer keysets = Call(s, "GET", "/api/v1/account/keysets");
  ASSERT_EQ(keysets.status, 200) << keysets.body;
  Json sets = Open(s.id, s.key, keysets.body);
  ASSERT_TRUE(sets.is_object()) << keysets.body;
  // The seeded primary key set opens with the master unlock key of the credentials.
  auto encrypted = json::Unmarshal<model::EncryptedKeySets>(sets.dump());
  ASSERT_TRUE(encrypted);
  auto primary = encrypted->EncryptedByMP();
  ASSERT_TRUE(primary);
  // The iteration count given to the seed command is stored with the key set and is what the
  // client must use to rebuild the master unlock key.
  EXPECT_EQ(primary->EncSymKey.P2C, 1000u);
  auto sk = crypto::NewSecretKey(seeded_["secretKey"].get<std::string>());
  // The key is derived from parameters in the key set plus the email, password and secret key, so
  // opening it shows that the seed command sealed it with the same derivation.
  auto muk = crypto::ComputeMUKForKeySet(primary->EncSymKey.Alg, primary->EncSymKey.P2S,
                                         primary->EncSymKey.P2C, email_, password_, *sk);
  ASSERT_TRUE(muk);
  auto opened = local::DecryptEncryptedKeySets(*muk, *encrypted);
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_TRUE(opened->Primary);
  EXPECT_EQ(opened->Primary->KID, primary->UUID);

  // The attrs list selects the parts of the record: "me" and "users" are asked for and present,
  // while "groups" is absent below because it was not asked for.
  HttpAnswer account = Call(s, "GET", "/api/v1/account?attrs=me,users");
  ASSERT_EQ(account.status, 200);
  Json info = Open(s.id, s.key, account.body);
  EXPECT_EQ(info["me"]["email"], email_);
  EXPECT_EQ(info["me"]["accountKeyUuid"], seeded_["secretKey"].get<std::string>().substr(3, 6));
  EXPECT_EQ(info["me"]["pubKey"]["n"], primary->PubKey.N);
  EXPECT_EQ(info["users"].size(), 1u);
  EXPECT_FALSE(info.contains("groups"));
  HttpAnswer plain_account = Call(s, "GET", "/api/v1/account");
  EXPECT_FALSE(Open(s.id, s.key, plain_account.body).contains("me"));
  HttpAnswer overview = Call(s, "GET", "/api/v1/overview");
  EXPECT_TRUE(Open(s.id, s.key, overview.body)["vaults"].is_array());

  // Missing, malformed and wrong MACs, and a MAC made for another path, are all refused.
  Session forged = s;
  // The copy keeps the session id and the counter, so the request is well formed and differs from
  // a good one in its key alone.
  forged.key = SecretBytes(32, 1);
  // Calls so far used request numbers 1 to 4, so 99 cannot be refused as a repeat. The path is the
  // one thing wrong with this MAC when it is sent with the key sets request.
  const std::string other_path_mac =
      *transport::RequestMACHeader(s.key, "GET", base_ + "/api/v1/overview", s.id, 99);
  for (const auto& [name, answer] : std::vector<std::pair<std::string, HttpAnswer>>{
           {"missing", Call(s, "GET", "/api/v1/account/keysets", std::nullopt, "")},
           {"malformed", Call(s, "GET", "/api/v1/account/keysets", std::nullopt, "v1|x|abc")},
           {"wrong key", Call(forged, "GET", "/api/v1/account/keysets")},
           {"other path",
            Call(s, "GET", "/api/v1/account/keysets", std::nullopt, other_path_mac)}}) {
    EXPECT_EQ(answer.status, 401) << name;
    // All four refusals carry the same code, so the answer does not tell which check failed. It is
    // read with json(), as it comes unsealed.
    EXPECT_EQ(answer.json()["errorCode"], 102) << name;
  }

  // After sign-out the session is gone.
  HttpAnswer out = Call(s, "PUT", "/api/v1/session/signout", std::nullopt);
  // This request has number 5, which the wrong-key request above also carried. Its success shows
  // that a request refused for its MAC does not use up the number.
  EXPECT_EQ(out.status, 200);
  // The MAC is good and its number is new, so the refusal comes from the ended session.
  EXPECT_EQ(Call(s, "GET", "/api/v1/account/keysets").status, 401);

  // The log holds what the client sent, without the MAC value itself.
  Json log = Admin("GET", "log");
  // Sign-in alone makes five requests: lookup, device, lookup again, SRP exchange and
  // verification. The session calls follow, so eight is a lower bound and not an exact count.
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[0]["path"], "/api/v2/auth/" + email_ + "/A3/" +
                                seeded_["secretKey"].get<std::string>().substr(3, 6) + "/" +
                                kDevice);
  EXPECT_EQ(log[0]["sessionID"], "");
  EXPECT_EQ(log[1]["path"], "/api/v1/device");
  // A MAC header reads "v1|number|value", with its first bar at index 2. Searching from index 3
  // finds the second bar, so "v1|5" passes and "v1|5|abc" would fail. Entries logged without a MAC
  // are shorter than that and pass as well.
  for (const auto& entry : log)
    EXPECT_EQ(entry["mac"].get<std::string>().find('|', 3), std::string::npos);
}

// Lookup and key exchange go through as usual, by the checks inside SignIn; the 401 is the answer
// of the verification step.
TEST_F(DevServer, WrongPasswordFailsVerification) {
  Session s;
  Json verified;
  EXPECT_EQ(SignIn("not the password", s, verified), 401);
}

TEST_F(DevServer, OneTimePasswordSecondFactor) {
  // The factor is set before signing in because the verification answer is what announces it to
  // the client.
  Admin("POST", "mfa",
        {{"email", email_}, {"totp", {{"secret", "JBFHX9CSUMMI2IFV"}, {"digits", 6}}}});
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  // Verification answers 200 although the sign-in is not complete; the "mfa" member is how the
  // client knows that a code is still owed.
  EXPECT_EQ(verified["mfa"]["totp"]["digits"], 6);
  // Not usable before the second factor.
  EXPECT_EQ(Call(s, "GET", "/api/v1/account/keysets").status, 401);
  Json mfa = {
      {"sessionID", s.id}, {"client", "Lumora CLI/055001"}, {"device", DeviceRecord(kDevice)}};
  mfa["totp"] = {{"code", "000000"}};
  // The service reports the code it currently expects, so the test needs no code generator of its
  // own.
  std::string code = Admin("GET", "totp?email=wendy%2Be2e@lumora.test")["code"];
  // The wrong code must really be wrong: should the current code happen to be 000000, 111111 is
  // sent instead.
  if (code == "000000") mfa["totp"]["code"] = "111111";
  // The second-factor request is sealed with the session key but sent without a MAC, so it goes
  // through Http and uses no request number.
  HttpAnswer wrong = Http("POST", base_ + "/api/v1/auth/mfa", {"X-Tarnwick-Session-ID: " + s.id},
                          Seal(s.id, s.key, mfa));
  EXPECT_EQ(wrong.status, 401);
  mfa["totp"]["code"] = code;
  HttpAnswer right = Http("POST", base_ + "/api/v1/auth/mfa", {"X-Tarnwick-Session-ID: " + s.id},
                          Seal(s.id, s.key, mfa));
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_TRUE(Open(s.id, s.key, right.body).is_object());
  // The same request that was refused before the code is accepted now, in the same session and
  // with the same key.
  EXPECT_EQ(Call(s, "GET", "/api/v1/account/keysets").status, 200);
}

TEST_F(DevServer, FiveWrongOneTimePasswordsEndTheSignIn) {
  Admin("POST", "mfa",
        {{"email", email_}, {"totp", {{"secret", "JBFHX9CSUMMI2IFV"}, {"digits", 6}}}});
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  const std::string right = Admin("GET", "totp?email=wendy%2Be2e@lumora.test")["code"];
  // Picks a code that differs from the right one, so that none of the five guesses can succeed by
  // chance.
  const std::string wrong = right == "000000" ? "111111" : "000000";
  auto send = [&](const std::string& code) {
    Json mfa = {{"sessionID", s.id},
                {"client", "Lumora CLI/055001"},
                {"device", DeviceRecord(kDevice)},
                {"totp", {{"code", code}}}};
    return Http("POST", base_ + "/api/v1/auth/mfa", {"X-Tarnwick-Session-ID: " + s.id},
                Seal(s.id, s.key, mfa))
        .status;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(send(wrong), 401) << "guess " << i + 1;
  // The right code comes too late: the sign-in is over.
  EXPECT_EQ(send(right), 401);
  Json sessions = Admin("GET", "sessions?email=wendy%2Be2e@lumora.test");
  ASSERT_FALSE(sessions.empty());
  // The last entry is expected to be the session SignIn kept, the one from its final lookup.
  EXPECT_EQ(sessions.back()["sessionID"], s.id);
  // The session is kept on record as ended, which separates running out of guesses from a code
  // that was merely wrong.
  EXPECT_EQ(sessions.back()["state"], "ended");
}

TEST_F(DevServer, RequestIdsAreAcceptedOnce) {
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  const std::string path = "/api/v1/account/keysets";
  // Passing a ready-made MAC lets the test choose the number; Call then leaves next_request
  // untouched, so the numbers used are exactly those listed here.
  auto with_id = [&](std::uint64_t id) {
    return Call(s, "GET", path, std::nullopt,
                *transport::RequestMACHeader(s.key, "GET", base_ + path, s.id, id));
  };
  // Side-by-side requests arrive out of order, and each is taken once; a genuine request sent
  // again is refused with the answer of a bad MAC.
  for (std::uint64_t id : {10, 7, 11}) EXPECT_EQ(with_id(id).status, 200) << id;
  for (std::uint64_t id : {7, 10, 11}) {
    HttpAnswer replayed = with_id(id);
    EXPECT_EQ(replayed.status, 401) << id;
    EXPECT_EQ(replayed.json()["errorCode"], 102) << id;
  }
  // Once 512 newer ids are taken, an id below all of them is refused although it is new.
  for (std::uint64_t id = 1000; id < 1512; ++id) ASSERT_EQ(with_id(id).status, 200) << id;
  // Numbers 1000 to 1511 are the 512 just taken. 8 was never sent, but it lies below all of them
  // and can no longer be told from a repeat.
  EXPECT_EQ(with_id(8).status, 401);
  // 1000 is the lowest of the 512 and was taken above, so it is refused as a repeat.
  EXPECT_EQ(with_id(1000).status, 401);
  // 999 was never sent either. Its refusal puts the limit directly below the 512 newest numbers,
  // not somewhere further down.
  EXPECT_EQ(with_id(999).status, 401);
  // Gaps are allowed upwards: 1600 is accepted though 1512 to 1599 were never sent. It also shows
  // that the refusals before it did not end the session.
  EXPECT_EQ(with_id(1600).status, 200);
}

// Each refused case changes one thing about an otherwise acceptable request, and the accepted
// requests after the loop show that the unchanged form works.
TEST_F(DevServer, TestControlsAnswerOnlyTheirStarter) {
  const std::string port = base_.substr(base_.rfind(':') + 1);
  const std::string bearer = "Authorization: Bearer " + admin_token_;
  const std::string json_type = "Content-Type: application/json";
  struct Case {
    std::string name, method;
    std::vector<std::string> headers;
  };
  // The first three cases vary the token and leave the rest alone; the others carry the right
  // token, so their refusal is due to the Host or the content type. A Host given in the list
  // replaces the one curl would write itself.
  const std::vector<Case> refused = {
      {"no token", "GET", {}},
      {"another token", "GET", {"Authorization: Bearer " + std::string(43, 'A')}},
      {"token without Bearer", "GET", {"Authorization: " + admin_token_}},
      {"foreign Host", "GET", {bearer, "Host: attacker.example:" + port}},
      {"localhost Host", "GET", {bearer, "Host: localhost:" + port}},
      {"other port", "GET", {bearer, "Host: 127.0.0.1:1"}},
      {"text/plain body", "POST", {bearer, "Content-Type: text/plain"}},
      {"form body", "POST", {bearer, "Content-Type: application/x-www-form-urlencoded"}},
  };
  for (const Case& c : refused) {
    // The GET cases ask for a one-time code and the POST cases for ending sessions, so both
    // reading and changing controls are covered.
    const std::string path = c.method == "GET" ? "/__admin/totp?email=wendy%2Be2e@lumora.test"
                                               : "/__admin/session";
    HttpAnswer a = Http(c.method, base_ + path, c.headers,
                        c.method == "GET" ? std::nullopt
                                          : std::optional<std::string>(R"({"email":"x"})"));
    EXPECT_EQ(a.status, 403) << c.name;
    // Refusals of the test controls share one status and code whatever the cause, 403 with 101,
    // apart from the 401 with 102 that a bad MAC gets.
    EXPECT_EQ(a.json()["errorCode"], 101) << c.name;
  }
  // The same token with curl's own Host and, for the POST, a JSON content type is accepted.
  EXPECT_EQ(Http("GET", base_ + "/__admin/health", {bearer}).status, 200);
  EXPECT_EQ(Http("POST", base_ + "/__admin/session", {bearer, json_type}, R"({"email":"x"})").status,
            200);

  // The token and the database are the owner's alone.
  for (const std::string& file : {db_ + ".admin-token", db_}) {
    // The comparison is for equality: exactly read and write for the owner, mode 0600, so any bit
    // for group or others fails it. The mask drops the set-id and sticky bits before comparing.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }
  // A second start writes a fresh token, and the old one opens nothing there.
  e2e::Process second = *e2e::Process::Start(
      LMR_DEVSERVER_BINARY, {"serve", "--db", db_, "--port", "0"}, sandbox_.BaseEnv());
  // The second service runs beside the first on the same database and has its own port, so its
  // address is read from its own first line.
  std::string line = second.ReadLine().value_or("");
  ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
  const std::string other = "http://" + line.substr(std::string("listening on ").size());
  // The file now holds the second service's token; admin_token_ still holds the one read in SetUp.
  std::string fresh = e2e::ReadFileOrEmpty(db_ + ".admin-token");
  while (!fresh.empty() && fresh.back() == '\n') fresh.pop_back();
  EXPECT_NE(fresh, admin_token_);
  EXPECT_EQ(Http("GET", other + "/__admin/health", {bearer}).status, 403);
  EXPECT_EQ(Http("GET", other + "/__admin/health", {"Authorization: Bearer " + fresh}).status, 200);
  // TearDown stops only server_, so this process is ended here.
  EXPECT_EQ(second.Stop(), 0);
}

// The database carries its schema's version: one of another version (a database made before
// the records were kept as JSON has none) is refused as a whole, saying what to do, rather than
// read as if its tables were this version's.
TEST(DevServerDatabase, ADatabaseOfAnotherSchemaVersionIsRefused) {
  // The fixture is not used because the file has to be edited while no service has it open.
  e2e::Sandbox sandbox;
  const std::string db = sandbox.Root() + "/service.db";
  // Runs the program to its end and returns its status and output. It suits serve here because
  // serve is expected to refuse the altered database and exit.
  auto run = [&](const std::vector<std::string>& args) {
    e2e::Invocation inv;
    inv.binary = LMR_DEVSERVER_BINARY;
    inv.args = args;
    inv.env = sandbox.BaseEnv();
    return e2e::RunProgram(inv);
  };
  const std::vector<std::string> seed = {
      "seed", "--db", db, "--email", "jo@lumora.test", "--password", "pw", "--iterations", "100"};
  const std::vector<std::string> serve = {"serve", "--db", db, "--port", "0"};
  e2e::RunResult seeded = run(seed);
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  // SQLite keeps the user version as four big-endian bytes at offset 60 of the file's header.
  auto version_bytes = [&]() {
    // Reads the first 64 bytes of the file and returns the last four of them, offsets 60 to 63.
    std::ifstream in(db, std::ios::binary);
    std::string bytes(64, '\0');
    in.read(bytes.data(), 64);
    return bytes.substr(60);
  };
  // The length is spelled out because the text starts with a zero byte; built from the bare
  // literal, the string would be empty.
  ASSERT_EQ(version_bytes(), std::string("\0\0\0\2", 4));
  // One value on each side of the current version 2: 0, which is what SQLite holds when none was
  // set, and 3 for a later one.
  for (const char version : {'\0', '\3'}) {
    {
      // Opening for both reading and writing keeps the contents, where writing alone would
      // truncate the file. The inner block closes the stream, so the byte is on file before the
      // program runs.
      std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
      // Offset 63 is the lowest of the four big-endian bytes. The other three are zero already, so
      // this one byte gives version 0 or 3.
      file.seekp(63);
      file.put(version);
    }
    // Both commands must refuse: seed must not add to such a database, and serve must not answer
    // from it.
    for (const std::vector<std::string>& args : {seed, serve}) {
      e2e::RunResult r = run(args);
      EXPECT_EQ(r.status, 1) << args[0] << " of version " << int{version};
      EXPECT_NE(r.err.find("the database was made by another version of lmr-devserver; seed a "
                           "new one"),
                std::string::npos)
          << args[0] << ": " << r.err;
    }
  }
}

TEST_F(DevServer, DuoWaitsThenAllowsOrDenies) {
  // Both verdicts run against one service: the second control call replaces the first setting, and
  // each pass signs in again for a session of its own.
  for (const std::string verdict : {"allow", "deny"}) {
    Admin("POST", "mfa", {{"email", email_}, {"duo", {{"waits", 2}, {"final", verdict}}}});
    Session s;
    Json verified;
    ASSERT_EQ(SignIn(password_, s, verified), 200);
    // This refers into verified, which therefore must not change while devices is in use.
    const Json& devices = verified["mfa"]["duo"]["preauth"]["response"]["devices"];
    ASSERT_EQ(devices.size(), 1u);
    // Unlike the one-time code, the Duo steps go through Call, with a MAC and a request number,
    // and are accepted before the sign-in is complete.
    HttpAnswer push = Call(s, "POST", "/api/v1/auth/duo",
                           Json{{"deviceID", devices[0]["device"]}, {"method", "push"}});
    ASSERT_EQ(push.status, 200) << push.body;
    std::string txid = Open(s.id, s.key, push.body)["txid"];
    Json check = {{"sessionID", s.id},
                  {"txid", txid},
                  {"client", "Lumora CLI/055001"},
                  {"device", DeviceRecord(kDevice)}};
    // With "waits" set to 2, the first two checks answer "waiting" and the third brings the
    // verdict.
    for (int i = 0; i < 2; ++i) {
      HttpAnswer wait = Call(s, "POST", "/api/v1/auth/duo/check", check);
      ASSERT_EQ(wait.status, 200);
      EXPECT_EQ(Open(s.id, s.key, wait.body)["result"], "waiting");
    }
    HttpAnswer last = Call(s, "POST", "/api/v1/auth/duo/check", check);
    if (verdict == "allow") {
      ASSERT_EQ(last.status, 200);
      EXPECT_EQ(Open(s.id, s.key, last.body)["result"], "allow");
      EXPECT_EQ(Call(s, "GET", "/api/v1/overview").status, 200);
    } else {
      // A denial is a 403 on the check itself, and afterwards the session is refused like an ended
      // one.
      EXPECT_EQ(last.status, 403);
      EXPECT_EQ(Call(s, "GET", "/api/v1/overview").status, 401);
    }
  }
}

TEST_F(DevServer, LookupAnswersDevicesAndInjectedErrors) {
  // A changed address is answered once, then the lookup is normal again.
  Admin("POST", "lookup",
        {{"email", email_}, {"newEmail", "new@lumora.test"}, {"newHost", "127.0.0.1:1"}});
  Json moved = Lookup(email_).json();
  EXPECT_EQ(moved["newEmail"], "new@lumora.test");
  EXPECT_EQ(moved["newHost"], "127.0.0.1:1");
  EXPECT_FALSE(Lookup(email_).json().contains("newEmail"));

  // Device states: unknown, registered, deleted, and a forced status.
  EXPECT_EQ(Lookup(email_).json()["status"], "device-not-registered");
  Admin("POST", "device", {{"email", email_}, {"uuid", kDevice}, {"state", "deleted"}});
  // The answer is kept because reauthorizing the device needs the session id this lookup handed
  // out.
  Json deleted = Lookup(email_).json();
  EXPECT_EQ(deleted["status"], "device-deleted");
  HttpAnswer reauth =
      Http("PUT", base_ + "/api/v1/device/" + std::string(kDevice) + "/reauthorize",
           {"X-Tarnwick-Session-ID: " + deleted["sessionID"].get<std::string>()}, "");
  EXPECT_EQ(reauth.status, 200) << reauth.body;
  // The device is accepted again without a new registration.
  EXPECT_EQ(Lookup(email_).json()["status"], "ok");
  Admin("POST", "lookup", {{"email", email_}, {"status", "device-not-registered"}, {"times", 2}});
  EXPECT_EQ(Lookup(email_).json()["status"], "device-not-registered");
  EXPECT_EQ(Lookup(email_).json()["status"], "device-not-registered");
  // The forced status was set for two answers. The third lookup reports the device's true state,
  // which the forced answers did not change.
  EXPECT_EQ(Lookup(email_).json()["status"], "ok");

  // Unknown addresses and requests without a session.
  EXPECT_EQ(Lookup("nobody@lumora.test").status, 404);
  // The record is a good one; the missing session header is what gets it refused.
  EXPECT_EQ(Http("POST", base_ + "/api/v1/device", {}, DeviceRecord(kDevice).dump()).status, 401);

  // An injected answer is given once, to the next matching request.
  Admin("POST", "inject", {{"path", "/api/v2/auth/"}, {"status", 445}, {"errorCode", 125}});
  // The control gave only the beginning of a path, and the lookup's longer path matches it.
  HttpAnswer injected = Lookup(email_);
  EXPECT_EQ(injected.status, 445);
  EXPECT_EQ(injected.json()["errorCode"], 125);
  // The injected answer is used up, so the same lookup is answered normally again.
  EXPECT_EQ(Lookup(email_).status, 200);
  // A control whose body does not fit its record is refused and sets nothing.
  HttpAnswer misfit =
      Http("POST", base_ + "/__admin/inject",
           {"Content-Type: application/json", "Authorization: Bearer " + admin_token_},
           R"({"path":"/api/v2/auth/","status":445,"times":"twice"})");
  EXPECT_EQ(misfit.status, 400) << misfit.body;
  // The misfit named a matching path and a status of 445, so a partly stored control would show up
  // here.
  EXPECT_EQ(Lookup(email_).status, 200);

  // The update check answers what the test set, body and status alike.
  EXPECT_EQ(Http("GET", base_ + "/check/1/0/CLI/en/055001/N").json()["available"], "0");
  Admin("PUT", "update", {{"status", 500}, {"body", {{"available", "1"}, {"version", "0.6.0"}}}});
  HttpAnswer update = Http("GET", base_ + "/check/1/0/CLI/en/055001/");
  // The status set through the control is the answer's own HTTP status, while the body still
  // arrives as set.
  EXPECT_EQ(update.status, 500);
  EXPECT_EQ(update.json()["version"], "0.6.0");
}

TEST_F(DevServer, EndedSessionIsRefused) {
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  // The control reports how many sessions it ended.
  EXPECT_EQ(Admin("POST", "session", {{"sessionID", s.id}})["ended"], 1);
  EXPECT_EQ(Call(s, "GET", "/api/v1/account").status, 401);
}

// Vaults, items and files, driven as the client drives them: every key is made, sealed and
// opened here with the project's crypto library; the service only ever sees ciphertext.
class SlowDevServer : public DevServer {
 protected:
  // Long enough to tell held answers from quick ones, and the unit for both time limits in the
  // test below.
  static constexpr int kLatencyMs = 400;
  std::vector<std::string> ServeArgs() const override {
    return {"--latency-ms", std::to_string(kLatencyMs)};
  }
};

TEST_F(SlowDevServer, HeldAnswersWaitSideBySide) {
  // Six requests at once, as one client's overlapped reads: each is held the full latency, and
  // together they take far less than six latencies one after another.
  using Clock = std::chrono::steady_clock;
  constexpr int kRequests = 6;
  // Both vectors get their full size before any thread starts, and each thread writes only the
  // slot of its own index, so no lock is needed. They are read after all threads are joined.
  std::vector<long> status(kRequests);
  std::vector<Clock::duration> took(kRequests);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      // Timed inside the thread, so the time needed to start the other threads does not count
      // towards this request.
      const auto t0 = Clock::now();
      status[i] = Http("GET", base_ + "/check/1/0/CLI/en/055001/N").status;
      took[i] = Clock::now() - t0;
    });
  }
  for (auto& t : threads) t.join();
  const auto total = Clock::now() - start;
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(status[i], 200);
    EXPECT_GE(took[i], std::chrono::milliseconds(kLatencyMs));
  }
  // The limit is 400 × 6 / 2 = 1200 ms. Answers held side by side take a little over 400 ms, and
  // answers held one after another would take at least 2400 ms, so the limit leaves room for a
  // slow machine.
  EXPECT_LT(total, std::chrono::milliseconds(kLatencyMs * kRequests / 2));
  // Test controls are not held.
  const auto admin_start = Clock::now();
  Admin("GET", "health");
  EXPECT_LT(Clock::now() - admin_start, std::chrono::milliseconds(kLatencyMs));
}

class VaultsDevServer : public DevServer {
 protected:
  // A request inside the session: its status and its answer opened with the session key.
  std::pair<long, Json> Ask(Session& s, const std::string& method, const std::string& path,
                            const std::optional<Json>& body = std::nullopt) {
    HttpAnswer a = Call(s, method, path, body);
    // Successful answers are sealed and are opened here; refusals come as plain JSON and are
    // parsed as they are. Callers therefore look at the status before they read the fields.
    return {a.status, a.status == 200 ? Open(s.id, s.key, a.body) : a.json()};
  }

  Session SignedIn() {
    Session s;
    Json verified;
    EXPECT_EQ(SignIn(password_, s, verified), 200);
    return s;
  }

  // The key sets the credentials open: the primary one and those sealed to it.
  std::optional<local::DecryptedKeySets> OpenKeySets(Session& s) {
    // Fetches the key sets through the service and opens them as the client would: the credentials
    // give the master unlock key, that opens the primary set, and the primary set leads to the
    // others. Any failing step gives nullopt, which the tests assert on.
    auto [status, sets] = Ask(s, "GET", "/api/v1/account/keysets");
    if (status != 200) return std::nullopt;
    auto encrypted = json::Unmarshal<model::EncryptedKeySets>(sets.dump());
    if (!encrypted) return std::nullopt;
    auto primary = encrypted->EncryptedByMP();
    auto sk = crypto::NewSecretKey(seeded_["secretKey"].get<std::string>());
    if (!primary || !sk) return std::nullopt;
    auto muk = crypto::ComputeMUKForKeySet(primary->EncSymKey.Alg, primary->EncSymKey.P2S,
                                           primary->EncSymKey.P2C, email_, password_, *sk);
    if (!muk) return std::nullopt;
    auto opened = local::DecryptEncryptedKeySets(*muk, *encrypted);
    if (!opened) return std::nullopt;
    return *opened;
  }

  // Seals text into the JSON form that records carry. A failed encryption gives null instead of
  // stopping the test.
  static Json Payload(const crypto::SymmetricKey& key, const std::string& plaintext) {
    auto msg = key.Encrypt(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                            plaintext.size()));
    return msg ? Json::parse(json::Marshal(*msg)) : Json();
  }

  // The inverse of Payload: it opens the message and parses the plaintext. It gives null when the
  // payload is not a sealed message or was sealed with another key.
  static Json OpenPayload(const crypto::SymmetricKey& key, const Json& payload) {
    auto msg = jwk::InitJwkMessage(payload.dump());
    if (!msg) return nullptr;
    auto plain = key.Decrypt(*msg);
    if (!plain) return nullptr;
    return Json::parse(std::string(plain->begin(), plain->end()));
  }

  // The vault record opened as the client opens it.
  static std::optional<local::DecryptedVault> OpenVault(const Json& record,
                                                        const crypto::KeySets& sets) {
    auto vault = json::Unmarshal<model::Vault>(record.dump());
    if (!vault) return std::nullopt;
    auto opened = local::DecryptVault(*vault, sets);
    if (!opened) return std::nullopt;
    return *opened;
  }

  // The items of a listing or a single-item answer, opened as the client opens them.
  static std::vector<local::DecryptedVaultItem> OpenItems(const Json& answer,
                                                          const local::DecryptedVault& vault) {
    // A single-item answer has an "item" member, while a listing is read as a whole; both end up
    // in one list. An item that does not open is reported as a failure and left out, so counts
    // made by the callers drop too.
    std::vector<model::VaultItem> records;
    if (answer.contains("item")) {
      auto one = json::Unmarshal<model::VaultItemResponse>(answer.dump());
      if (one) records.push_back(one->Item);
    } else if (auto many = json::Unmarshal<model::VaultItemsResponse>(answer.dump())) {
      records = many->Items;
    }
    std::vector<local::DecryptedVaultItem> out;
    for (const auto& r : records) {
      auto item = local::DecryptVaultItem(r, vault);
      EXPECT_TRUE(item) << item.error().Message();
      if (item) out.push_back(*item);
    }
    return out;
  }

  // A new vault as the client makes it: attributes sealed with a new vault key, the key sealed
  // to the creator's primary key set.
  std::pair<long, std::string> CreateVault(Session& s, const crypto::KeySet& primary,
                                           const std::string& name, crypto::SymmetricKey& key,
                                           bool with_creator = true) {
    // The new key is handed back through the parameter before anything is sent, so the caller can
    // seal items with it or open the vault later.
    key = *crypto::NewRandomSymmetricKey();
    const std::string uuid = uuid::New()->Short();
    SecretBytes raw = key.Bytes();
    // Without the creator's record the list stays empty, which is the request the service has to
    // refuse: nobody would hold the vault key.
    Json access = Json::array();
    if (with_creator) {
      access.push_back(
          {{"vaultUuid", uuid},
           {"accessorType", "user"},
           {"accessorUuid", seeded_["userUuid"]},
           {"acl", 2147483647},
           {"leaseTimeout", 0},
           {"vaultKeySN", 1},
           {"encryptedBy", primary.KID},
           {"encVaultKey", Json::parse(json::Marshal(*primary.KeyPair.Encrypt(raw)))}});
    }
    // The id and type are repeated inside the sealed attributes, so whoever opens the vault can
    // compare them with the unsealed ones around them.
    Json attrs = {{"uuid", uuid}, {"name", name}, {"type", "U"}, {"desc", ""}};
    Json vault = {{"uuid", uuid},
                  {"type", "U"},
                  {"createdAt", "0001-01-01T00:00:00Z"},
                  {"updatedAt", "0001-01-01T00:00:00Z"},
                  {"attrVersion", 1},
                  {"contentVersion", 1},
                  {"encAttrs", Payload(key, attrs.dump())},
                  {"activeItemCount", 0},
                  {"clientAccess", 4294967295u},
                  {"groupUUIDs", nullptr},
                  {"access", access}};
    // The id is returned even when the vault was refused, so callers must check the status first.
    return {Ask(s, "POST", "/api/v1/vault", vault).first, uuid};
  }

  // The version is the one the sender last saw, 0 for a new item; the service answers with the
  // next one, so creating goes from 0 to 1 and the first change from 1 to 2. encryptedBy names the
  // key, which lets the service tell a foreign key without opening anything.
  static Json Item(const crypto::SymmetricKey& key, const std::string& uuid, std::uint32_t version,
                   const std::string& trashed, const std::string& title,
                   const Json& details = Json{{"notesPlain", "n"}, {"sections", Json::array()}}) {
    return {{"uuid", uuid},
            {"templateUuid", "003"},
            {"trashed", trashed},
            {"createdAt", "2026-01-02T03:04:05Z"},
            {"updatedAt", "2026-01-02T03:04:05Z"},
            {"itemVersion", version},
            {"encryptedBy", key.KID},
            {"encOverview", Payload(key, Json{{"title", title}, {"ainfo", ""}}.dump())},
            {"encDetails", Payload(key, details.dump())}};
  }
};

class DemoDevServer : public VaultsDevServer {
 protected:
  // The constructor runs before SetUp, so the sign-in helpers already see the demo user's
  // credentials when the test starts.
  DemoDevServer() {
    email_ = "wendy.appleseed@lumora.test";
    password_ = "correct horse battery staple";
  }
  // No address or password is passed, so the demo seeding decides them and the constructor's
  // values have to match.
  std::vector<std::string> SeedArgs() const override {
    return {"--demo", "--iterations", "1000", "--json"};
  }
};

// Walks from the credentials down to a document's bytes: key sets, vaults, overviews, one full
// item, and then a file. Each stage needs keys or ids from the one before, hence the ASSERTs
// between them.
TEST_F(DemoDevServer, SeededAccountOpensWithTheClientsKeys) {
  Session s = SignedIn();
  auto sets = OpenKeySets(s);
  ASSERT_TRUE(sets);
  // The primary key set first, then the key sets of the demo groups Wendy belongs to.
  ASSERT_GE(sets->All.size(), 2u);

  auto [status, vaults] = Ask(s, "GET", "/api/v1/vaults");
  ASSERT_EQ(status, 200);
  std::map<std::string, local::DecryptedVault> opened;  // by name
  for (const Json& v : vaults) {
    auto vault = OpenVault(v, sets->All);
    ASSERT_TRUE(vault) << v.dump();
    // The attributes come from inside the encryption and the rest of the record from outside it,
    // so this checks that the two belong together.
    EXPECT_EQ(vault->Attrs.UUID, vault->Sealed.UUID);
    EXPECT_EQ(vault->Attrs.Type, vault->Sealed.Type);
    opened[vault->Attrs.Name] = *vault;
  }
  // Vaults are stored by name, so two with the same name would leave fewer than three entries and
  // fail here.
  ASSERT_EQ(opened.size(), 3u) << vaults.dump();
  ASSERT_TRUE(opened.contains("Private") && opened.contains("Family") &&
              opened.contains("Household"));
  EXPECT_EQ(opened["Private"].Sealed.Type, "P");
  // The household vault is reached through the group alone, and its combined record says so.
  auto [hs, household] =
      Ask(s, "GET", "/api/v2/vault/" + opened["Household"].Sealed.UUID + "?attrs=combined-access");
  ASSERT_EQ(hs, 200);
  auto household_vault = OpenVault(household, sets->All);
  ASSERT_TRUE(household_vault);
  ASSERT_EQ(household_vault->Sealed.Access.size(), 1u);
  EXPECT_EQ(household_vault->Sealed.Access[0].AccessorType, "group");
  ASSERT_TRUE(household_vault->Sealed.CombinedAccess);
  const std::string& by = household_vault->Sealed.CombinedAccess->EncryptedBy;
  // The first key set is the user's primary one. The vault key must be sealed to a different set,
  // and the next check requires that set to be among those the user holds.
  EXPECT_NE(by, sets->All[0].KID);
  EXPECT_TRUE(std::any_of(sets->All.begin(), sets->All.end(),
                          [&](const auto& set) { return set.KID == by; }))
      << by;
  EXPECT_TRUE(household_vault->AllowsReadAccess());

  // The account overview lists the same vaults.
  auto [os, overview] = Ask(s, "GET", "/api/v1/overview");
  ASSERT_EQ(os, 200);
  EXPECT_EQ(overview["vaults"].size(), 3u);

  // Overviews of the personal vault open with its key: URLs, tags, trashed items, a document.
  const local::DecryptedVault& personal = opened["Private"];
  auto [ls, listing] = Ask(s, "GET", "/api/v1/vault/" + personal.Sealed.UUID + "/items/overviews");
  ASSERT_EQ(ls, 200);
  std::map<std::string, local::DecryptedVaultItem> by_title;
  int trashed = 0;
  for (const auto& item : OpenItems(listing, personal)) {
    // A listing brings overviews only, so the details are null here; they arrive with the
    // single-item request further down.
    EXPECT_TRUE(testutil::FromLibrary(*item.Details).is_null());
    auto ov = item.StrongOverview();
    ASSERT_TRUE(ov);
    by_title[ov->Title] = item;
    // The comparison adds 1 for an item marked "Y", so this counts the trashed items in the
    // listing.
    trashed += item.Trashed == "Y";
  }
  EXPECT_GE(trashed, 1);
  ASSERT_TRUE(by_title.contains("GitHub") && by_title.contains("Passport scan"));
  auto github_overview = by_title["GitHub"].StrongOverview();
  ASSERT_EQ(github_overview->URLs.size(), 1u);
  EXPECT_EQ(github_overview->URLs[0].U, "https://github.com");
  EXPECT_EQ(github_overview->Tags, std::vector<std::string>({"work", "dev"}));
  EXPECT_TRUE(by_title["GitHub"].Match("wendy.appleseed@GitHub"));

  // The single item carries its details; the login has a one-time-password field.
  auto [is, github] =
      Ask(s, "GET", "/api/v1/vault/" + personal.Sealed.UUID + "/item/" + by_title["GitHub"].UUID);
  ASSERT_EQ(is, 200);
  auto full = OpenItems(github, personal);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(testutil::FromLibrary(*full[0].Details)["fields"][0]["designation"], "username");
  auto body = full[0].ToLmrItem();
  ASSERT_TRUE(body);
  EXPECT_NE(body->GetTOTP().find("secret="), std::string::npos);

  // The document's file comes back by both paths, whole, and opens with its own key.
  const std::string doc_uuid = by_title["Passport scan"].UUID;
  auto [ds, doc_answer] =
      Ask(s, "GET", "/api/v1/vault/" + personal.Sealed.UUID + "/item/" + doc_uuid);
  ASSERT_EQ(ds, 200);
  auto doc = OpenItems(doc_answer, personal);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0].TemplateUUID, "006");
  auto document =
      json::Unmarshal<model::DocumentItem>(testutil::FromLibrary(*doc[0].Details).dump());
  ASSERT_TRUE(document && document->Attributes.SigningKey);
  const model::DocumentAttributes& attrs = document->Attributes;
  for (const std::string& path :
       {"/api/v2/file/" + personal.Sealed.UUID + "/" + doc_uuid + "/" + attrs.DocumentID,
        "/api/v1/file/" + attrs.DocumentID}) {
    HttpAnswer file = Call(s, "GET", path);
    ASSERT_EQ(file.status, 200) << path;
    // The recorded hash and encrypted size describe the stored ciphertext, so both are checked
    // before decrypting.
    EXPECT_EQ(base64::RawURLEncode(sha::Sha256(file.body)), attrs.IntegrityHash);
    EXPECT_EQ(file.body.size(), attrs.EncryptedSize);
    auto nonce = base64::RawURLDecode(attrs.Nonce);
    ASSERT_TRUE(nonce);
    // The file is raw ciphertext without a wrapper. Its key and nonce come from the document
    // item's details, so it opens only for someone who could open the item.
    auto plain = attrs.EncryptionKey.DecryptRaw(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(file.body.data()), file.body.size()),
        *nonce);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::string(plain->begin(), plain->end()).starts_with("%PDF-1.4"));
    EXPECT_EQ(plain->size(), attrs.UnencryptedSize);
  }
}

TEST_F(DemoDevServer, VaultWithoutAnAccessRecordIsRefused) {
  Session s = SignedIn();
  // The account record lists every vault of the account, Tom's personal vault included.
  auto [as, account] = Ask(s, "GET", "/api/v1/account?attrs=vaults");
  ASSERT_EQ(as, 200);
  auto [vs, mine] = Ask(s, "GET", "/api/v1/vaults");
  ASSERT_EQ(vs, 200);
  // What the user can reach is taken away from all vaults of the account; what remains is a vault
  // that exists but gives this user no access.
  std::set<std::string> reachable;
  for (const Json& v : mine) reachable.insert(v["uuid"]);
  std::string toms;
  for (const Json& v : account["vaults"]) {
    if (!reachable.contains(v["uuid"])) toms = v["uuid"];
  }
  ASSERT_FALSE(toms.empty()) << account.dump();

  // A key of the test's own will do, as the request should be refused before the items in it
  // matter.
  crypto::SymmetricKey key = *crypto::NewRandomSymmetricKey();
  Json items = Json::array({Item(key, uuid::New()->Short(), 0, "N", "Sneaky")});
  struct Case {
    std::string method, path;
    std::optional<Json> body;
  };
  // The two vaults tell the refusals apart: an existing vault without access gives 403, an unknown
  // id 404, for every request in the list.
  for (const auto& [vault, status] : std::vector<std::pair<std::string, long>>{
           {toms, 403}, {"nosuchvaultnosuchvaultabcd", 404}}) {
    for (const Case& c : std::vector<Case>{
             {"GET", "/api/v2/vault/" + vault + "?attrs=combined-access", std::nullopt},
             {"GET", "/api/v1/vault/" + vault + "/items/overviews", std::nullopt},
             {"GET", "/api/v1/vault/" + vault + "/item/abc", std::nullopt},
             {"PATCH", "/api/v2/vault/" + vault + "/1/items", items},
             {"DELETE", "/api/v1/vault/" + vault + "/1/trash", std::nullopt},
             {"DELETE", "/api/v1/vault/" + vault, std::nullopt}}) {
      EXPECT_EQ(Ask(s, c.method, c.path, c.body).first, status) << c.method << " " << c.path;
    }
  }
  // Nothing was written or removed.
  auto [after, again] = Ask(s, "GET", "/api/v1/account?attrs=vaults");
  // The deletions were aimed at a vault that exists, so an unchanged count shows that the refusals
  // came before any change.
  EXPECT_EQ(again["vaults"].size(), account["vaults"].size());
}

TEST_F(DemoDevServer, TemplatesCoverEveryCategoryWithTitles) {
  Session s = SignedIn();
  auto [status, list] = Ask(s, "GET", "/api/v1/templates/0");
  ASSERT_EQ(status, 200);
  std::set<std::string> names;
  for (const Json& t : list["templates"]) {
    // A template stores its structure and its titles apart: "contents" names sections and fields,
    // and the English table maps those names to text. A section's title is looked up under "set."
    // plus its name.
    const Json& en = t["attrs"]["localization"]["en"];
    names.insert(en["__title__"].get<std::string>());
    for (const Json& section : t["attrs"]["contents"]) {
      EXPECT_TRUE(en.contains("set." + section["set"].get<std::string>())) << t["uuid"];
      for (const Json& field : section["fields"]) {
        // A name missing from the table falls back to empty text and fails the same way as an
        // empty title.
        EXPECT_FALSE(en.value(field["name"].get<std::string>(), "").empty())
            << t["uuid"] << " " << field["name"];
      }
    }
    if (t["uuid"] == "006") {
      EXPECT_EQ(t["singularName"], "Document");
    }
  }
  // The client finds categories by name and builds their empty bodies from the list.
  auto templates = json::Unmarshal<model::Templates>(list.dump());
  ASSERT_TRUE(templates);
  // Names are matched without regard to case: the three lookups here use upper and lower case for
  // templates listed as "Login", "Password" and "Credit Card".
  auto login = templates->LmrItemFromTemplateName("LOGIN");
  ASSERT_TRUE(login && std::holds_alternative<model::LoginItem>(*login));
  EXPECT_TRUE(std::get<model::LoginItem>(*login).GetTOTP().empty());
  // The empty login body already has a one-time-password field in place, though it holds no value
  // yet, as the line above checks.
  EXPECT_TRUE(std::get<model::LoginItem>(*login).Sections[0].Fields[0].IsTOTP());
  auto password = templates->LmrItemFromTemplateName("password");
  ASSERT_TRUE(password && std::holds_alternative<model::PasswordItem>(*password));
  auto card = templates->LmrItemFromTemplateName("credit card");
  ASSERT_TRUE(card);
  const model::CustomItem& card_body = model::CustomPart(*card);
  ASSERT_EQ(card_body.Sections.size(), 3u);
  EXPECT_EQ(card_body.Sections[1].Title, "Contact Information");
  EXPECT_EQ(card_body.Sections[0].Fields[2].T, "number");
  for (const char* name :
       {"Login", "Secure Note", "Credit Card", "Identity", "Bank Account", "Database",
        "Driver License", "Email Account", "Membership", "Outdoor License", "Passport",
        "Reward Program", "Server", "Social Security Number", "Software License", "Wireless Router",
        "Password", "Document"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

// Two counters are followed through the test. The vault's content version goes 1, 2, 3, 4 with
// creating, trashing and emptying; the item's own version goes 1, 2. Refused requests must move
// neither.
TEST_F(VaultsDevServer, VaultAndItemLifecycleWithVersions) {
  Session s = SignedIn();
  auto sets = OpenKeySets(s);
  ASSERT_TRUE(sets && sets->Primary);
  crypto::SymmetricKey key;
  // A vault without its creator's record would be out of everyone's reach.
  EXPECT_EQ(CreateVault(s, *sets->Primary, "Orphan", key, false).first, 400);
  auto [created, vault] = CreateVault(s, *sets->Primary, "Work", key);
  ASSERT_EQ(created, 200);
  auto [gs, got] = Ask(s, "GET", "/api/v2/vault/" + vault + "?attrs=combined-access");
  ASSERT_EQ(gs, 200);
  auto work = OpenVault(got, sets->All);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->Attrs.Name, "Work");
  EXPECT_EQ(work->Sealed.CombinedAccess->ACL, 2147483647u);
  EXPECT_EQ(got["contentVersion"], 1);
  // The content version the client last saw is appended to this path, followed by "/items".
  const std::string items_path = "/api/v2/vault/" + vault + "/";

  // Create at content version 1; the item comes back at version 1 with its details.
  const std::string uuid = uuid::New()->Short();
  auto [ps, made] =
      Ask(s, "PATCH", items_path + "1/items", Json::array({Item(key, uuid, 0, "N", "Plan")}));
  ASSERT_EQ(ps, 200);
  // The item was sent at version 0 and comes back at 1, while the vault moves from 1 to 2.
  EXPECT_EQ(made["updatedItems"][uuid], 1);
  EXPECT_EQ(made["contentVersion"], 2);
  EXPECT_FALSE(made.contains("failedItems"));
  auto [is, item] = Ask(s, "GET", "/api/v1/vault/" + vault + "/item/" + uuid);
  ASSERT_EQ(is, 200);
  EXPECT_EQ(item["item"]["itemVersion"], 1);
  EXPECT_EQ(item["item"]["changerUuid"], seeded_["userUuid"]);
  EXPECT_EQ(OpenPayload(key, item["item"]["encDetails"])["notesPlain"], "n");

  // A stale content version is refused whole; nothing changes.
  EXPECT_EQ(Ask(s, "PATCH", items_path + "1/items", Json::array({Item(key, uuid, 1, "N", "Stale")}))
                .first,
            409);
  // Item-level refusals at the current content version: a wrong item version, a payload
  // sealed with another key, and an item without details.
  crypto::SymmetricKey other = *crypto::NewRandomSymmetricKey();
  // A complete item with its details removed, so that nothing else can be the cause of its
  // refusal.
  Json no_details = Item(key, uuid::New()->Short(), 0, "N", "Bare");
  no_details.erase("encDetails");
  const std::string foreign = uuid::New()->Short();
  auto [fs, failed] = Ask(s, "PATCH", items_path + "2/items",
                          Json::array({Item(key, uuid, 0, "N", "Old version"),
                                       Item(other, foreign, 0, "N", "Foreign key"), no_details}));
  // The request as a whole succeeds; refusals are listed per item, with 104 for the version
  // conflict and 100 for the two items that are not acceptable as sent.
  ASSERT_EQ(fs, 200);
  EXPECT_EQ(failed["failedItems"][uuid], 104);
  EXPECT_EQ(failed["failedItems"][foreign], 100);
  EXPECT_EQ(failed["failedItems"][no_details["uuid"].get<std::string>()], 100);
  // None of the three items was taken, so the content version stays at 2 and the next request can
  // still use it.
  EXPECT_EQ(failed["contentVersion"], 2);
  // A body that does not read as a list of items is refused whole, the fitting item with it.
  EXPECT_EQ(Ask(s, "PATCH", items_path + "2/items",
                Json::array({Item(key, uuid::New()->Short(), 0, "N", "Fits"), "not an item"}))
                .first,
            400);

  // Move to the Trash at the right version, then empty the Trash (a stale version first).
  auto [ts, trashed] =
      Ask(s, "PATCH", items_path + "2/items", Json::array({Item(key, uuid, 1, "Y", "Plan")}));
  ASSERT_EQ(ts, 200);
  // The item goes from 1 to 2 and the vault from 2 to 3, so emptying the Trash with 2 is stale and
  // with 3 is current.
  EXPECT_EQ(trashed["updatedItems"][uuid], 2);
  EXPECT_EQ(Ask(s, "DELETE", "/api/v1/vault/" + vault + "/2/trash").first, 409);
  EXPECT_EQ(Ask(s, "DELETE", "/api/v1/vault/" + vault + "/3/trash").first, 200);
  auto [ls, listing] = Ask(s, "GET", "/api/v1/vault/" + vault + "/items/overviews");
  ASSERT_EQ(ls, 200);
  // An empty vault's listing has no "items" member at all, so a reader must not count on finding
  // an empty list.
  EXPECT_FALSE(listing.contains("items"));
  EXPECT_EQ(listing["contentVersion"], 4);

  // Deleting the vault takes it out of every list.
  EXPECT_EQ(Ask(s, "DELETE", "/api/v1/vault/" + vault).first, 200);
  // A deleted vault is answered like one that never existed, with 404 and not 403.
  EXPECT_EQ(Ask(s, "GET", "/api/v2/vault/" + vault).first, 404);
  EXPECT_TRUE(Ask(s, "GET", "/api/v1/vaults").second.empty());
  EXPECT_TRUE(Ask(s, "GET", "/api/v1/overview").second["vaults"].empty());
}

TEST_F(VaultsDevServer, FileUploadDownloadAndSignedReferences) {
  Session s = SignedIn();
  auto sets = OpenKeySets(s);
  ASSERT_TRUE(sets && sets->Primary);
  crypto::SymmetricKey key;
  auto [created, vault] = CreateVault(s, *sets->Primary, "Docs", key);
  ASSERT_EQ(created, 200);

  // Upload: raw bytes out, a sealed answer with the file id and a signing key back.
  std::string stored("\x00\x01binary\xff bytes", 15);
  // The request is put together by hand because Call would seal the body as JSON. It still takes
  // its number from next_request, so the Calls that follow do not repeat it.
  HttpAnswer up =
      Http("POST", base_ + "/api/v2/file",
           {"X-Tarnwick-Session-ID: " + s.id,
            "X-Tarnwick-MAC: " + *transport::RequestMACHeader(s.key, "POST", base_ + "/api/v2/file",
                                                              s.id, s.next_request++),
            "Content-Type: application/octet-stream"},
           stored);
  ASSERT_EQ(up.status, 200) << up.body;
  Json answer = Open(s.id, s.key, up.body);
  const std::string file_id = answer["fileId"];
  // The service hands out a signing key with each upload; the client uses it to show that a
  // reference to the file is its own.
  auto signing = json::Unmarshal<crypto::SymmetricKey>(answer["signingKey"].dump());
  ASSERT_TRUE(signing);

  // The uploader can fetch the file by id at once; by item only once an item refers to it.
  HttpAnswer v1 = Call(s, "GET", "/api/v1/file/" + file_id);
  EXPECT_EQ(v1.status, 200);
  EXPECT_EQ(v1.body, stored);
  const std::string uuid = uuid::New()->Short();
  const std::string v2_path = "/api/v2/file/" + vault + "/" + uuid + "/" + file_id;
  // The vault exists but has no such item yet. The same path answers 200 once the item with the
  // reference is stored.
  EXPECT_EQ(Call(s, "GET", v2_path).status, 404);

  auto signature = [&](std::uint32_t version) {
    // The signature ties file, item and item version together, and the version is the one the item
    // is sent with: 0 for a new item.
    return local::FileReferenceForFile(file_id, *signing, uuid, version)->Signature;
  };
  // A reference signed for another item version does not bind the file.
  Json bad = Item(key, uuid, 0, "N", "Scan");
  // A document item, the same template the demo account's scan uses.
  bad["templateUuid"] = "006";
  bad["fileReferences"] = Json::array({{{"fileId", file_id}, {"signature", signature(1)}}});
  auto [bs, refused] = Ask(s, "PATCH", "/api/v2/vault/" + vault + "/1/items", Json::array({bad}));
  ASSERT_EQ(bs, 200);
  // The item is sent at version 0 with a signature for version 1, so it is refused. As nothing was
  // stored, the vault is still at content version 1 and the corrected item goes to the same path.
  EXPECT_EQ(refused["failedItems"][uuid], 100);
  Json good = bad;
  // Only the signature differs from the refused item, so its acceptance shows that the signature
  // was the cause.
  good["fileReferences"][0]["signature"] = signature(0);
  auto [gs, accepted] = Ask(s, "PATCH", "/api/v2/vault/" + vault + "/1/items", Json::array({good}));
  ASSERT_EQ(gs, 200);
  EXPECT_EQ(accepted["updatedItems"][uuid], 1);

  HttpAnswer v2 = Call(s, "GET", v2_path);
  EXPECT_EQ(v2.status, 200);
  EXPECT_EQ(v2.body, stored);
  // A damaged file comes back damaged: the client's integrity check is what catches it.
  Admin("POST", "file", {{"fileId", file_id}, {"damage", "flip"}});
  HttpAnswer damaged = Call(s, "GET", v2_path);
  EXPECT_EQ(damaged.status, 200);
  // The damage changes the content but not the length, so a check of the size alone would miss it.
  EXPECT_EQ(damaged.body.size(), stored.size());
  EXPECT_NE(damaged.body, stored);
  EXPECT_EQ(Call(s, "GET", "/api/v1/file/nosuchfile").status, 404);
}

TEST_F(VaultsDevServer, BulkSeedingFillsVaultsForTheUser) {
  // Seeding happens before sign-in; the vaults must then be reachable with the user's ordinary key
  // sets.
  Json seeded = Admin("POST", "items", {{"email", email_}, {"vaults", 3}, {"items", 10}});
  // The ten items are the total over the three vaults and not a number for each, as the sum at the
  // end confirms.
  EXPECT_EQ(seeded["items"], 10);
  ASSERT_EQ(seeded["vaults"].size(), 3u);
  Session s = SignedIn();
  auto sets = OpenKeySets(s);
  ASSERT_TRUE(sets);
  std::size_t total = 0;
  for (const Json& uuid : seeded["vaults"]) {
    auto [vs, vault] = Ask(s, "GET", "/api/v2/vault/" + uuid.get<std::string>());
    ASSERT_EQ(vs, 200);
    auto opened = OpenVault(vault, sets->All);
    ASSERT_TRUE(opened);
    auto [ls, listing] =
        Ask(s, "GET", "/api/v1/vault/" + uuid.get<std::string>() + "/items/overviews");
    for (const auto& item : OpenItems(listing, *opened)) {
      EXPECT_TRUE(item.StrongOverview());
      ++total;
    }
  }
  // Items that failed to open are not counted, so reaching ten means that each one opened with its
  // vault's key.
  EXPECT_EQ(total, 10u);
}

}  // namespace
}  // namespace lmr::devserver_e2e
