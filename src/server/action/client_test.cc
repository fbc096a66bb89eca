/*
 * Checks how a client seals, authenticates, sends and opens requests, using a local HTTP server
 * that shares its session key. A fixture test sets status_ and answer_, makes its call, and then
 * reads body_ and mac_ok_, which the handlers fill in before they reply. Failures are compared by
 * their whole text or by identity with a fixed error. The two RequestHeaders tests start no
 * server: they build requests and look only at the headers.
 */
#include "server/action/client.h"

#include <gtest/gtest.h>

#include "json/codec.h"
#include "server/errors/errors.h"
#include "testutil/scratch_home.h"
#include "testutil/test_server.h"
#include "transport/mac.h"

namespace lmr::action {
namespace {

using transport::HttpMethod;

struct Vault {
  std::string UUID;
  std::string Name;
  std::int64_t ContentVersion = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &Vault::UUID), json::Field("name", &Vault::Name),
                        json::Field("contentVersion", &Vault::ContentVersion));
  }
};

// A stand-in service that opens sealed bodies with the session key, checks the MAC, and
// answers with what the test sets.
class Channel : public ::testing::Test {
 protected:
  // The session is built on a fixed address without the server's port, which is not known until
  // Start, so the requests below take their URLs from server_.Base() instead of from the session.
  Channel()
      : session_(session::NewOpSession("http://127.0.0.1", "sid", SecretBytes(32, 7), {})),
        key_(session_.EncryptionKey()),
        client_(logger_, session_) {
    server_.Routes().Post("/api/v1/vault",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            Record(req);
                            res.status = status_;
                            res.set_content(answer_, "application/json");
                          });
    server_.Routes().Get("/api/v1/vaults",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           Record(req);
                           res.status = status_;
                           // An empty answer_ sends neither a body nor a content type, which is
                           // what the 204 and 401 cases need.
                           if (!answer_.empty()) res.set_content(answer_, "application/json");
                         });
    server_.Start();
  }
  // The server stops at once only when no connection of the client is left open.
  ~Channel() override { client_.CloseIdleConnections(); }

  // Recomputes the MAC from what arrived and compares it with the one in the header, which has the
  // form "v1|id|mac". The search starts at 3 to skip the bar of the prefix: in "v1|42|abc" it
  // finds the bar at 5, so the id is the 2 characters from 3, "42", and the MAC starts at 6.
  void Record(const httplib::Request& req) {
    std::string header = req.get_header_value("X-Tarnwick-MAC");
    std::size_t bar = header.find('|', 3);
    std::string id = bar == std::string::npos ? "" : header.substr(3, bar - 3);
    auto mac =
        transport::ComputeRequestMAC(session_.RawKey, req.method, server_.Base() + req.target,
                                     req.get_header_value("X-Tarnwick-Session-ID"), id);
    // The test for npos must come before the substr: npos + 1 wraps to 0, which would compare the
    // whole header with the MAC.
    mac_ok_ = mac && bar != std::string::npos && header.substr(bar + 1) == *mac;
    body_ = req.body;
  }

  // The key bytes are the session's whatever kid is given, so a payload sealed as "other" fails
  // because of its key id and not because the key cannot open it.
  std::string Sealed(const std::string& plaintext, const std::string& kid = "sid") {
    crypto::SymmetricKey key = crypto::NewSessionSymmetricKey(kid, session_.RawKey);
    return *SealBody(key, plaintext);
  }

  // The record is sealed before the request is built, because NewRequest takes the body as it will
  // travel.
  transport::Request Post(const Vault& v) {
    auto body = client_.Seal(v);
    EXPECT_TRUE(body);
    return *client_.NewRequest(HttpMethod::kPost, server_.Base() + "/api/v1/vault", *body);
  }
  transport::Request Get() {
    return *client_.NewRequest(HttpMethod::kGet, server_.Base() + "/api/v1/vaults");
  }

  testutil::ScratchHome home_;
  // Members are initialized in this order: key_ reads session_, and client_ takes both logger_ and
  // session_, so those have to be declared first.
  session::LmrSession session_;
  crypto::SymmetricKey key_;
  log::LMRLogger logger_;
  Client client_;
  int status_ = 200;
  std::string answer_;
  std::string body_;
  bool mac_ok_ = false;
  testutil::RunningServer server_;  // last: stopped before the state its handlers use
};

// Follows one record both ways: out as a sealed payload under a valid MAC, and back as a sealed
// answer that fills a Vault.
TEST_F(Channel, SealsTheBodyAndOpensTheAnswer) {
  // The member "extra" has no field in Vault and must be ignored rather than refused.
  answer_ = Sealed(R"({"uuid":"v1","name":"Work","extra":true})");
  auto out = client_.Read<Vault>(Post({"", "Work", 0}));
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_TRUE(mac_ok_);
  EXPECT_EQ(out->UUID, "v1");
  EXPECT_EQ(out->Name, "Work");
  EXPECT_EQ(out->ContentVersion, 0);  // not in the answer: left zero

  // What travelled was a payload under the session id, opening to the record's compact JSON.
  auto sent = jwk::InitJwkMessage(body_);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->KID, "sid");
  EXPECT_EQ(sent->Enc, "A256GCM");
  EXPECT_EQ(sent->Cty, "q9+jwk+json");
  auto plain = key_.Decrypt(*sent);
  ASSERT_TRUE(plain);
  // Members come in the order of JsonFields, and empty or zero values are written out rather than
  // dropped.
  EXPECT_EQ(std::string(plain->begin(), plain->end()),
            R"({"uuid":"","name":"Work","contentVersion":0})");
  EXPECT_EQ(body_.find("Work"), std::string::npos);
}

// Runs each row through Read when fill is set and through Check when it is not, to show that both
// apply the same rules. A 200 is not enough for success: the body must also be a payload sealed
// under the session's key id. The record with errorCode 0 does not count as a service error, so it
// is treated as a payload without a key id, hence the two spaces after "KID" in its text.
TEST_F(Channel, AnswersThatFail) {
  struct Case {
    const char* name;
    int status;
    std::string answer;
    bool fill;
    std::string error;  // empty: success
  } cases[] = {
      {"204 is not 200", 204, "", true, "204: "},
      {"bare error record", 200, R"({"errorCode":0})", true,
       "Attempting to decrypt message with KID  using KID sid. Client used wrong Key."},
      // Opened although nothing is read from it: only the service could have sealed it.
      {"bare error record, nothing to fill", 200, R"({"errorCode":0})", false,
       "Attempting to decrypt message with KID  using KID sid. Client used wrong Key."},
      {"sealed answer, nothing to fill", 200, Sealed(""), false, ""},
      {"other key id, nothing to fill", 200, Sealed("{}", "other"), false,
       "Attempting to decrypt message with KID other using KID sid. Client used wrong Key."},
      {"error inside 200", 200, R"({"errorCode":104})", true, "104: "},
      {"not a payload", 200, "<html>", false, "invalid JSON at byte 1"},
      {"other key id", 200, Sealed("{}", "other"), true,
       "Attempting to decrypt message with KID other using KID sid. Client used wrong Key."},
      {"not authenticated", 401, "", true, "401: Not authenticated."},
      {"server error", 500, "oops", false,
       "500: Internal server error. Something unexpected happened when attempting to update the "
       "item."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status_ = c.status;
    answer_ = c.answer;
    // A default Status is a success, so a Read that works leaves st as it is and only a failed one
    // replaces it.
    Status st;
    if (!c.fill) {
      st = client_.Check(Get());
    } else if (auto read = client_.Read<Vault>(Get()); !read) {
      st = std::unexpected(read.error());
    }
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
  // Fixed errors come back as themselves.
  status_ = 404;
  // The 404 status decides the result: the body's own code 100 and message "x" do not keep it from
  // matching ErrNotFound.
  answer_ = R"({"errorCode":100,"errorMessage":"x"})";
  Status st = client_.Check(Get());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(errors::ErrNotFound()));
}

// ReadPlain takes the JSON as it stands, where Read would insist on a sealed payload. Do accepts
// the same answer without parsing it into a record.
TEST_F(Channel, PlainAnswers) {
  answer_ = R"({"uuid":"v9","contentVersion":3})";
  auto out = client_.ReadPlain<Vault>(Get());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->UUID, "v9");
  EXPECT_EQ(out->ContentVersion, 3);
  EXPECT_TRUE(client_.Do(Get()));

  // answer_ still holds the valid vault record, so the refusal can come only from the status.
  status_ = 429;
  auto refused = client_.ReadPlain<Vault>(Get());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(errors::ErrTooManyRequests()));

  // The request, not the channel, refuses a dead server.
  int port;
  {
    // Starting a server and letting it go out of scope yields a port that was just in use and that
    // nothing should be listening on now.
    testutil::RunningServer gone;
    gone.Start();
    port = gone.Port();
  }
  // Building the request must succeed, since no connection is made yet; the failure belongs to Do.
  auto req = client_.NewRequestWithoutMAC(HttpMethod::kGet,
                                         "http://127.0.0.1:" + std::to_string(port) + "/x", "");
  ASSERT_TRUE(req);
  EXPECT_FALSE(client_.Do(*req));
}

// Shared by the session and by the recomputation in the MAC test, so both sides work from the same
// 32 bytes.
SecretBytes SessionKey() { return SecretBytes(32, 0x5a); }

// Builds the client without a session, as before sign-in, so the session id comes from the
// argument. Looking it up in lower case also shows that header names match in any case.
TEST(RequestHeaders, WithoutMAC) {
  testutil::ScratchHome home;
  log::LMRLogger logger;
  Client client(logger);
  auto req = client.NewRequestWithoutMAC(
      HttpMethod::kGet, "https://t.lumora.com/api/v2/auth/a@b.test/A3/ACC/dev", "");
  ASSERT_TRUE(req) << req.error().Message();
  EXPECT_EQ(req->Header.Get("x-tarnwick-session-id"), "");  // present, empty before sign-in
  EXPECT_EQ(req->Header.Get("User-Agent"), "Lumora CLI/055001 (linux)");
  EXPECT_EQ(req->Header.Get("X-Tarnwick-Client"), "Lumora CLI/055001");
  EXPECT_FALSE(req->Header.Get("X-Tarnwick-MAC"));
  // The session id, the user agent and the client name make up the three; a further default header
  // would have to be added here.
  EXPECT_EQ(req->Header.All().size(), 3u);

  // The space in the host makes the URL unparsable, which has to surface when the request is built
  // and not when it is sent.
  auto bad = client.NewRequestWithoutMAC(HttpMethod::kGet, "https://bad host/x", "sid");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("parse \"https://bad host/x\": "));
}

TEST(RequestHeaders, MACOverMethodURLAndNewRequestId) {
  testutil::ScratchHome home;
  session::LmrSession session =
      session::NewOpSession("https://t.lumora.com", "xsk5mkcgvnh7rgmv5y2bq4d5ue", SessionKey(), {});
  log::LMRLogger logger;
  Client client(logger, session);
  std::string url = "https://Team.Lumora.COM:8443/api/v1/account?attrs=groups,me";
  std::string previous_id;
  std::string previous_mac;
  // The first two rounds have the same method and URL, so only the request id can make their MACs
  // differ. The third changes the method and brings a body.
  for (HttpMethod method : {HttpMethod::kGet, HttpMethod::kGet, HttpMethod::kPut}) {
    // An empty optional means no body at all, which is different from a body that is an empty
    // string.
    auto req = client.NewRequest(method, url,
                                 method == HttpMethod::kPut ? "{}" : std::optional<std::string>());
    ASSERT_TRUE(req) << req.error().Message();
    EXPECT_EQ(req->Header.Get("X-Tarnwick-Session-ID"), "xsk5mkcgvnh7rgmv5y2bq4d5ue");
    EXPECT_EQ(req->Header.Get("X-Tarnwick-Client"), "Lumora CLI/055001");

    std::string header = req->Header.Get("X-Tarnwick-MAC").value_or("");
    ASSERT_EQ(header.substr(0, 3), "v1|") << header;
    std::size_t bar = header.find('|', 3);
    ASSERT_NE(bar, std::string::npos);
    std::string id = header.substr(3, bar - 3);
    std::string mac = header.substr(bar + 1);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    // Sixteen characters of 6 bits each carry 96 bits, or 12 bytes, with no padding needed.
    EXPECT_EQ(mac.size(), 16u);
    EXPECT_EQ(
        mac.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // The service recomputes it from what it receives.
    EXPECT_EQ(transport::ComputeRequestMAC(SessionKey(), transport::String(method), url,
                                           "xsk5mkcgvnh7rgmv5y2bq4d5ue", id),
              mac);
    // Every request gets a new id, so the same URL gets a new MAC.
    EXPECT_NE(id, previous_id);
    // In the first round both previous values are empty, so these two checks only require a
    // non-empty id and MAC.
    EXPECT_NE(mac, previous_mac);
    // The guard is needed because stoll throws on an empty string. Ids are compared as numbers,
    // since as text "10" would sort before "9".
    if (!previous_id.empty()) {
      EXPECT_GT(std::stoll(id), std::stoll(previous_id));
    }
    previous_id = id;
    previous_mac = mac;
  }
}

}  // namespace
}  // namespace lmr::action
