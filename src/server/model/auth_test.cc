/*
 * Pins the sign-in answer to fixed results: both proofs against known digests, the status mapping,
 * and which JSON keys are written and read. Each case fills a fresh GetAuthResponse with just the
 * fields that the checked method uses.
 */
#include "server/model/auth.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace lmr::model {
namespace {

TEST(GetAuthResponseTest, VerifyHashesMatchKnownAnswers) {
  struct Case {
    const char* account_key_uuid;
    const char* session_id;
    const char* client;
    const char* server;
  };
  // The expected texts fix the order of the hashed parts as well as the encoding: "_" and "-"
  // belong to the URL alphabet, and 32 bytes give 43 characters without padding.
  for (const Case& c :
       {Case{"ABC234", "xsk5mkcgvnh7rgmv5y2bq4d5ue", "uWdijg5CvIqX_UfdZnL5XFmwFeznPGduxA3gsSC5u88",
             "wFvVnGldsdqLP7zoDYRvJTk5BBH80SKikBgV81_Tv4M"},
        Case{"XYZ789", "othersessionid", "V76ZSJOcoG1X-vNSRkXzQ7ykJ2w4d-P1ph9dvkdM5UI",
             "PjnxY5v0mTJGf27rMeYpAbnbNDtKNd64tDIdN1AlYjg"}}) {
    GetAuthResponse r;
    r.AccountKeyUUID = c.account_key_uuid;
    r.SessionID = c.session_id;
    EXPECT_EQ(r.ClientVerifyHash(), c.client);
    EXPECT_EQ(r.ServerVerifyHash(), c.server);
  }
}

TEST(GetAuthResponseTest, StatusByExactText) {
  struct Case {
    const char* text;
    LookupStatus want;
  };
  for (const Case& c :
       {Case{"ok", LookupStatus::kOK},
        Case{"device-not-registered", LookupStatus::kDeviceNotRegistered},
        Case{"device-deleted", LookupStatus::kDeviceDeleted},
        Case{"Device-Deleted", LookupStatus::kUnknown}, Case{"", LookupStatus::kUnknown}}) {
    GetAuthResponse r;
    r.StatusString = c.text;
    EXPECT_EQ(r.Status(), c.want) << c.text;
  }
}

TEST(GetAuthResponseTest, OnlyStatusIsWrittenWhenTheRestIsEmpty) {
  GetAuthResponse r;
  r.StatusString = "ok";
  // Only "status" lacks kOmitEmpty in JsonFields, so it is the one key left here.
  EXPECT_EQ(json::Marshal(r), R"({"status":"ok"})");
  auto read = json::Unmarshal<GetAuthResponse>(
      R"({"status":"ok","sessionID":"s","userAuth":{"method":"SRPg-4096","alg":"PBES2g-HS256",)"
      R"("iterations":100,"salt":"c2FsdA"},"newHost":"h.example"})");
  ASSERT_TRUE(read) << read.error().Message();
  // UserAuth is optional and must be present before the next line reads through it.
  ASSERT_TRUE(read->UserAuth);
  EXPECT_EQ(read->UserAuth->Iterations, 100u);
  EXPECT_EQ(read->NewHost, "h.example");
}

}  // namespace
}  // namespace lmr::model
