// The service side of sign-in, driven over HTTP the way the client drives it: lmr-devserver
// is started on a free port and spoken to with the project's own SRP, sealing and MAC code.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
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
#include "transport/mac.h"

namespace lmr::devserver_e2e {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kDevice = "aaaaaaaaaaaaaaaaaaaaaaaaab";

struct HttpAnswer {
  long status = 0;
  std::string body;
  Json json() const { return Json::parse(body, nullptr, false); }
};

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

HttpAnswer Http(const std::string& method, const std::string& url,
                const std::vector<std::string>& headers = {},
                const std::optional<std::string>& body = std::nullopt) {
  HttpAnswer a;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  // A bodiless PUT or DELETE still says "Content-Length: 0"; the service's HTTP library
  // would otherwise wait for a body until the connection closes.
  std::string payload = body.value_or("");
  if (body || method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  }
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return a;
}

std::string VerifyHash(std::string_view a, std::string_view b) {
  auto ha = sha::Sha256(a);
  auto hb = sha::Sha256(b);
  Bytes joined(ha.begin(), ha.end());
  joined.insert(joined.end(), hb.begin(), hb.end());
  return base64::RawURLEncode(sha::Sha256(joined));
}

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
  std::string id;
  SecretBytes key;
  std::uint64_t next_request = 1;
};

class DevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = sandbox_.Root() + "/service.db";
    e2e::Invocation inv;
    inv.binary = LMR_DEVSERVER_BINARY;
    inv.args = {"seed",    "--db",         db_,    "--email", email_, "--password",
                password_, "--iterations", "1000", "--json"};
    inv.env = sandbox_.BaseEnv();
    e2e::RunResult seed = e2e::RunProgram(inv);
    ASSERT_EQ(seed.status, 0) << seed.err;
    seeded_ = Json::parse(seed.out);
    server_.emplace(*e2e::Process::Start(
        LMR_DEVSERVER_BINARY, {"serve", "--db", db_, "--port", "0"}, sandbox_.BaseEnv()));
    std::string line = server_->ReadLine().value_or("");
    ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
    base_ = "http://" + line.substr(std::string("listening on ").size());
  }

  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << "the service ends cleanly on SIGTERM";
    }
  }

  Json Admin(const std::string& method, const std::string& path, const Json& body = nullptr) {
    auto a = Http(method, base_ + "/__admin/" + path, {"Content-Type: application/json"},
                  body.is_null() ? std::nullopt : std::optional<std::string>(body.dump()));
    EXPECT_EQ(a.status, 200) << path << ": " << a.body;
    return a.json();
  }

  HttpAnswer Lookup(const std::string& email, const std::string& device = kDevice) {
    return Http("GET", base_ + "/api/v2/auth/" + email + "/A3/" +
                           seeded_["secretKey"].get<std::string>().substr(3, 6) + "/" + device);
  }

  // Lookup (registering the device when asked), SRP and verification. Returns the
  // verification answer's status; fills `session` and `verified` on success.
  long SignIn(const std::string& password, Session& session, Json& verified) {
    HttpAnswer look = Lookup(email_);
    if (look.status != 200) return look.status;
    Json lookup = look.json();
    if (lookup["status"] == "device-not-registered") {
      HttpAnswer reg = Http("POST", base_ + "/api/v1/device",
                            {"X-Tarnwick-Session-ID: " + lookup["sessionID"].get<std::string>()},
                            DeviceRecord(kDevice).dump());
      EXPECT_EQ(reg.status, 200) << reg.body;
      lookup = Lookup(email_).json();
    }
    EXPECT_EQ(lookup["status"], "ok");
    const std::string sid = lookup["sessionID"];
    const Json& auth = lookup["userAuth"];
    auto sk = crypto::NewSecretKey(seeded_["secretKey"].get<std::string>());
    EXPECT_TRUE(sk);
    auto srp = crypto::NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
        email_, password, *sk, auth["method"].get<std::string>(), auth["alg"].get<std::string>(),
        auth["iterations"].get<std::uint32_t>(), auth["salt"].get<std::string>(), sid);
    EXPECT_TRUE(srp);
    HttpAnswer exchange = Http("POST", base_ + "/api/v1/auth", {"X-Tarnwick-Session-ID: " + sid},
                               Json{{"sessionID", sid}, {"userA", *srp->HexA()}}.dump());
    EXPECT_EQ(exchange.status, 200) << exchange.body;
    EXPECT_TRUE(srp->SetB(exchange.json()["userB"].get<std::string>()));
    auto key = srp->SessionRawKey();
    EXPECT_TRUE(key);
    const std::string client_hash = VerifyHash(lookup["accountKeyUuid"].get<std::string>(), sid);
    Json input = {{"sessionID", sid},
                  {"clientVerifyHash", client_hash},
                  {"client", "Lumora CLI/055001"},
                  {"device", DeviceRecord(kDevice)}};
    HttpAnswer verify = Http("POST", base_ + "/api/v2/auth/verify",
                             {"X-Tarnwick-Session-ID: " + sid}, Seal(sid, *key, input));
    if (verify.status != 200) return verify.status;
    verified = Open(sid, *key, verify.body);
    EXPECT_EQ(verified["serverVerifyHash"], VerifyHash(sid, client_hash));
    EXPECT_EQ(verified["userUuid"], seeded_["userUuid"]);
    session = Session{sid, *key, 1};
    return verify.status;
  }

  static std::string Seal(const std::string& sid, const SecretBytes& key, const Json& body) {
    std::string text = body.dump();
    auto msg = crypto::NewSessionSymmetricKey(sid, key).Encrypt(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return json::Marshal(*msg);
  }

  static Json Open(const std::string& sid, const SecretBytes& key, const std::string& body) {
    auto msg = jwk::InitJwkMessage(body);
    if (!msg) return nullptr;
    auto plain = crypto::NewSessionSymmetricKey(sid, key).Decrypt(*msg);
    if (!plain) return nullptr;
    return Json::parse(std::string(plain->begin(), plain->end()), nullptr, false);
  }

  // A request inside the session, with its MAC; `mac` replaces the header when given.
  HttpAnswer Call(Session& s, const std::string& method, const std::string& path,
                  const std::optional<Json>& body = std::nullopt,
                  std::optional<std::string> mac = std::nullopt) {
    std::string url = base_ + path;
    if (!mac) mac = *transport::RequestMACHeader(s.key, method, url, s.id, s.next_request++);
    std::vector<std::string> headers{"X-Tarnwick-Session-ID: " + s.id};
    if (!mac->empty()) headers.push_back("X-Tarnwick-MAC: " + *mac);
    return Http(method, url, headers,
                body ? std::optional<std::string>(Seal(s.id, s.key, *body)) : std::nullopt);
  }

  e2e::Sandbox sandbox_;
  std::string db_;
  std::string email_ = "wendy+e2e@lumora.test";
  std::string password_ = "  tr\u00e8s secret  ";
  Json seeded_;
  std::optional<e2e::Process> server_;
  std::string base_;
};

TEST(DevServerHashes, VerifyHashesMatchKnownAnswers) {
  std::ifstream in(fs::path(__FILE__).parent_path() / "../../../shared/vectors/known-answers.json");
  if (!in) GTEST_SKIP() << "no known-answer file";
  for (const auto& c : Json::parse(in)["verifyHashes"]) {
    std::string client =
        VerifyHash(c["accountKeyUuid"].get<std::string>(), c["sessionId"].get<std::string>());
    EXPECT_EQ(client, c["clientVerifyHash"]);
    EXPECT_EQ(VerifyHash(c["sessionId"].get<std::string>(), client), c["serverVerifyHash"]);
  }
}

TEST_F(DevServer, SignInThenSessionRequestsNeedTheMac) {
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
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
  EXPECT_EQ(primary->EncSymKey.P2C, 1000u);
  auto sk = crypto::NewSecretKey(seeded_["secretKey"].get<std::string>());
  auto muk = crypto::ComputeMUKForKeySet(primary->EncSymKey.Alg, primary->EncSymKey.P2S,
                                         primary->EncSymKey.P2C, email_, password_, *sk);
  ASSERT_TRUE(muk);
  auto opened = crypto::DecryptEncryptedKeySets(*muk, *encrypted);
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_TRUE(opened->Primary);
  EXPECT_EQ(opened->Primary->KID, primary->UUID);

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
  forged.key = SecretBytes(32, 1);
  const std::string other_path_mac =
      *transport::RequestMACHeader(s.key, "GET", base_ + "/api/v1/overview", s.id, 99);
  for (const auto& [name, answer] : std::vector<std::pair<std::string, HttpAnswer>>{
           {"missing", Call(s, "GET", "/api/v1/account/keysets", std::nullopt, "")},
           {"malformed", Call(s, "GET", "/api/v1/account/keysets", std::nullopt, "v1|x|abc")},
           {"wrong key", Call(forged, "GET", "/api/v1/account/keysets")},
           {"other path",
            Call(s, "GET", "/api/v1/account/keysets", std::nullopt, other_path_mac)}}) {
    EXPECT_EQ(answer.status, 401) << name;
    EXPECT_EQ(answer.json()["errorCode"], 102) << name;
  }

  // After sign-out the session is gone.
  HttpAnswer out = Call(s, "PUT", "/api/v1/session/signout", std::nullopt);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(Call(s, "GET", "/api/v1/account/keysets").status, 401);

  // The log holds what the client sent, without the MAC value itself.
  Json log = Admin("GET", "log");
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[0]["path"], "/api/v2/auth/" + email_ + "/A3/" +
                                seeded_["secretKey"].get<std::string>().substr(3, 6) + "/" +
                                kDevice);
  EXPECT_EQ(log[0]["sessionID"], "");
  EXPECT_EQ(log[1]["path"], "/api/v1/device");
  for (const auto& entry : log)
    EXPECT_EQ(entry["mac"].get<std::string>().find('|', 3), std::string::npos);
}

TEST_F(DevServer, WrongPasswordFailsVerification) {
  Session s;
  Json verified;
  EXPECT_EQ(SignIn("not the password", s, verified), 401);
}

TEST_F(DevServer, OneTimePasswordSecondFactor) {
  Admin("POST", "mfa",
        {{"email", email_}, {"totp", {{"secret", "JBSWY3DPEHPK3PXP"}, {"digits", 6}}}});
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  EXPECT_EQ(verified["mfa"]["totp"]["digits"], 6);
  // Not usable before the second factor.
  EXPECT_EQ(Call(s, "GET", "/api/v1/account/keysets").status, 401);
  Json mfa = {
      {"sessionID", s.id}, {"client", "Lumora CLI/055001"}, {"device", DeviceRecord(kDevice)}};
  mfa["totp"] = {{"code", "000000"}};
  std::string code = Admin("GET", "totp?email=wendy%2Be2e@lumora.test")["code"];
  if (code == "000000") mfa["totp"]["code"] = "111111";
  HttpAnswer wrong = Http("POST", base_ + "/api/v1/auth/mfa", {"X-Tarnwick-Session-ID: " + s.id},
                          Seal(s.id, s.key, mfa));
  EXPECT_EQ(wrong.status, 401);
  mfa["totp"]["code"] = code;
  HttpAnswer right = Http("POST", base_ + "/api/v1/auth/mfa", {"X-Tarnwick-Session-ID: " + s.id},
                          Seal(s.id, s.key, mfa));
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_TRUE(Open(s.id, s.key, right.body).is_object());
  EXPECT_EQ(Call(s, "GET", "/api/v1/account/keysets").status, 200);
}

TEST_F(DevServer, DuoWaitsThenAllowsOrDenies) {
  for (const std::string verdict : {"allow", "deny"}) {
    Admin("POST", "mfa", {{"email", email_}, {"duo", {{"waits", 2}, {"final", verdict}}}});
    Session s;
    Json verified;
    ASSERT_EQ(SignIn(password_, s, verified), 200);
    const Json& devices = verified["mfa"]["duo"]["preauth"]["response"]["devices"];
    ASSERT_EQ(devices.size(), 1u);
    HttpAnswer push = Call(s, "POST", "/api/v1/auth/duo",
                           Json{{"deviceID", devices[0]["device"]}, {"method", "push"}});
    ASSERT_EQ(push.status, 200) << push.body;
    std::string txid = Open(s.id, s.key, push.body)["txid"];
    Json check = {{"sessionID", s.id},
                  {"txid", txid},
                  {"client", "Lumora CLI/055001"},
                  {"device", DeviceRecord(kDevice)}};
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
  Json deleted = Lookup(email_).json();
  EXPECT_EQ(deleted["status"], "device-deleted");
  HttpAnswer reauth =
      Http("PUT", base_ + "/api/v1/device/" + std::string(kDevice) + "/reauthorize",
           {"X-Tarnwick-Session-ID: " + deleted["sessionID"].get<std::string>()}, "");
  EXPECT_EQ(reauth.status, 200) << reauth.body;
  EXPECT_EQ(Lookup(email_).json()["status"], "ok");
  Admin("POST", "lookup", {{"email", email_}, {"status", "device-not-registered"}, {"times", 2}});
  EXPECT_EQ(Lookup(email_).json()["status"], "device-not-registered");
  EXPECT_EQ(Lookup(email_).json()["status"], "device-not-registered");
  EXPECT_EQ(Lookup(email_).json()["status"], "ok");

  // Unknown addresses and requests without a session.
  EXPECT_EQ(Lookup("nobody@lumora.test").status, 404);
  EXPECT_EQ(Http("POST", base_ + "/api/v1/device", {}, DeviceRecord(kDevice).dump()).status, 401);

  // An injected answer is given once, to the next matching request.
  Admin("POST", "inject", {{"path", "/api/v2/auth/"}, {"status", 445}, {"errorCode", 125}});
  HttpAnswer injected = Lookup(email_);
  EXPECT_EQ(injected.status, 445);
  EXPECT_EQ(injected.json()["errorCode"], 125);
  EXPECT_EQ(Lookup(email_).status, 200);

  // The update check answers what the test set, body and status alike.
  EXPECT_EQ(Http("GET", base_ + "/check/1/0/CLI/en/055001/N").json()["available"], "0");
  Admin("PUT", "update", {{"status", 500}, {"body", {{"available", "1"}, {"version", "0.6.0"}}}});
  HttpAnswer update = Http("GET", base_ + "/check/1/0/CLI/en/055001/");
  EXPECT_EQ(update.status, 500);
  EXPECT_EQ(update.json()["version"], "0.6.0");
}

TEST_F(DevServer, EndedSessionIsRefused) {
  Session s;
  Json verified;
  ASSERT_EQ(SignIn(password_, s, verified), 200);
  EXPECT_EQ(Admin("POST", "session", {{"sessionID", s.id}})["ended"], 1);
  EXPECT_EQ(Call(s, "GET", "/api/v1/account").status, 401);
}

}  // namespace
}  // namespace lmr::devserver_e2e
