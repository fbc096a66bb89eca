/*
 * Runs the encrypted and plain request calls against a local HTTP server and checks what is sent
 * and how answers are read. A test sets status_ and answer_, sends a request built by Post or Get,
 * then checks the result. The handlers call Record before they answer, so body_ and mac_ok_
 * describe the latest request once it returns. Both ends use the same session, which lets Sealed
 * produce answers that the session key opens.
 */
#include "server/action/channel.h"

#include <gtest/gtest.h>

#include "server/action/request.h"
#include "server/errors/errors.h"
#include "testutil/scratch_home.h"
#include "testutil/test_server.h"

namespace lmr::action {
namespace {

using transport::HttpMethod;

struct Vault {
  std::string UUID;
  std::string Name;
  std::int64_t ContentVersion = 0;
  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("uuid", &Vault::UUID), json::Field("name", &Vault::Name),
                           json::Field("contentVersion", &Vault::ContentVersion));
  }
};

// A stand-in service that opens sealed bodies with the session key, checks the MAC, and
// answers with what the test sets.
class Channel : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so session_ must stay declared before key_,
  // which is derived from it. The routes are registered before the server starts.
  Channel()
      : session_(session::NewOpSession("http://127.0.0.1", "sid", SecretBytes(32, 7), {})),
        key_(session_.EncryptionKey()) {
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
                           if (!answer_.empty()) res.set_content(answer_, "application/json");
                         });
    server_.Start();
  }

  // Recomputes the MAC from what arrived. The client signs the full URL, so the server's base is
  // put back in front of the target.
  void Record(const httplib::Request& req) {
    std::string header = req.get_header_value("X-Tarnwick-MAC");
    // Searching from index 3 skips the bar after "v1". In "v1|12|abc" the bar found is at 5, the
    // id is "12" and the MAC starts at 6. With no second bar the id is empty and mac_ok_ ends up
    // false.
    std::size_t bar = header.find('|', 3);
    std::string id = bar == std::string::npos ? "" : header.substr(3, bar - 3);
    auto mac =
        transport::ComputeRequestMAC(session_.RawKey, req.method, server_.Base() + req.target,
                                     req.get_header_value("X-Tarnwick-Session-ID"), id);
    mac_ok_ = mac && bar != std::string::npos && header.substr(bar + 1) == *mac;
    body_ = req.body;
  }

  // Another `kid` changes the key's id but not its bytes, so an answer can be refused for its id
  // alone.
  std::string Sealed(const std::string& plaintext, const std::string& kid = "sid") {
    crypto::SymmetricKey key = crypto::NewSessionSymmetricKey(kid, session_.RawKey);
    return *SealBody(key, plaintext);
  }

  transport::Request Post(const Vault& v) {
    auto body = EncryptRequestBody(session_, v);
    EXPECT_TRUE(body);
    return *InitRequest(session_, HttpMethod::kPost, server_.Base() + "/api/v1/vault", *body);
  }
  transport::Request Get() {
    return *InitRequest(session_, HttpMethod::kGet, server_.Base() + "/api/v1/vaults");
  }

  testutil::ScratchHome home_;
  session::LmrSession session_;
  crypto::SymmetricKey key_;
  log::LMRLogger logger_;
  int status_ = 200;
  std::string answer_;
  std::string body_;
  bool mac_ok_ = false;
  testutil::RunningServer server_;  // last: stopped before the state its handlers use
};

TEST_F(Channel, SealsTheBodyAndOpensTheAnswer) {
  // Vault has no "extra" field; an unknown member must be ignored, not refused.
  answer_ = Sealed(R"({"uuid":"v1","name":"Work","extra":true})");
  Vault out;
  out.ContentVersion = 5;  // not in the answer: kept
  ASSERT_TRUE(EncryptedRequest(logger_, session_, Post({"", "Work", 0}), &out));
  EXPECT_TRUE(mac_ok_);
  EXPECT_EQ(out.UUID, "v1");
  EXPECT_EQ(out.Name, "Work");
  EXPECT_EQ(out.ContentVersion, 5);

  // What travelled was a payload under the session id, opening to the record's compact JSON.
  auto sent = jwk::InitJwkMessage(body_);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->KID, "sid");
  EXPECT_EQ(sent->Enc, "A256GCM");
  EXPECT_EQ(sent->Cty, "q9+jwk+json");
  auto plain = key_.Decrypt(*sent);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()),
            R"({"uuid":"","name":"Work","contentVersion":0})");
  EXPECT_EQ(body_.find("Work"), std::string::npos);
}

// Without an output the answer must still be JSON but need not be sealed: {"errorCode":0} passes.
// With an output the same record is refused for its empty key id, hence the two spaces after "KID"
// in the expected text.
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
      {"bare error record, nothing to fill", 200, R"({"errorCode":0})", false, ""},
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
    Vault out;
    Status st = c.fill ? EncryptedRequest(logger_, session_, Get(), &out)
                       : EncryptedRequest(logger_, session_, Get());
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      // An unexpected success leaves the test here, because error() may not be called on a result
      // that holds no error.
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
  // Fixed errors come back as themselves.
  status_ = 404;
  answer_ = R"({"errorCode":100,"errorMessage":"x"})";
  Status st = EncryptedRequest(logger_, session_, Get());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(errors::ErrNotFound()));
}

TEST_F(Channel, PlainAnswers) {
  answer_ = R"({"uuid":"v9","contentVersion":3})";
  Vault out;
  ASSERT_TRUE(UnencryptedRequest(logger_, Get(), &out));
  EXPECT_EQ(out.UUID, "v9");
  EXPECT_EQ(out.ContentVersion, 3);
  EXPECT_TRUE(UnencryptedRequest(logger_, Get()));

  // answer_ still holds the valid record from above, so the status alone must make this an error.
  status_ = 429;
  Status st = UnencryptedRequest(logger_, Get(), &out);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(errors::ErrTooManyRequests()));

  // The request, not the channel, refuses a dead server.
  int port;
  {
    // Started only to obtain a port; leaving the block destroys the server before the request is
    // sent there.
    testutil::RunningServer gone;
    gone.Start();
    port = gone.Port();
  }
  // Building a request does not contact the server, so this must succeed and the failure appear
  // only on sending.
  auto req = InitRequestWithoutMAC(HttpMethod::kGet,
                                   "http://127.0.0.1:" + std::to_string(port) + "/x", "");
  ASSERT_TRUE(req);
  EXPECT_FALSE(UnencryptedRequest(logger_, *req));
}

}  // namespace
}  // namespace lmr::action
