/*
 * Checks the headers of requests built without and with a MAC. The second test takes the MAC
 * header apart and recomputes its value with the same key, as a receiver would.
 */
#include "server/action/request.h"

#include <gtest/gtest.h>

#include "testutil/scratch_home.h"

namespace lmr::action {
namespace {

using transport::HttpMethod;

// A fixed key, so that the test can build the session and later recompute the MAC from equal
// bytes.
SecretBytes SessionKey() { return SecretBytes(32, 0x5a); }

TEST(RequestHeaders, WithoutMAC) {
  testutil::ScratchHome home;
  auto req = InitRequestWithoutMAC(HttpMethod::kGet,
                                   "https://t.lumora.com/api/v2/auth/a@b.test/A3/ACC/dev", "");
  ASSERT_TRUE(req) << req.error().Message();
  // Get yields an optional, so a missing header would not equal "". The small letters also show
  // that lookup ignores case.
  EXPECT_EQ(req->Header.Get("x-tarnwick-session-id"), "");  // present, empty before sign-in
  EXPECT_EQ(req->Header.Get("User-Agent"), "Lumora CLI/055001 (linux)");
  EXPECT_EQ(req->Header.Get("X-Tarnwick-Client"), "Lumora CLI/055001");
  EXPECT_FALSE(req->Header.Get("X-Tarnwick-MAC"));
  // Rules out further headers beyond the ones checked above.
  EXPECT_EQ(req->Header.All().size(), 3u);

  auto bad = InitRequestWithoutMAC(HttpMethod::kGet, "https://bad host/x", "sid");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("parse \"https://bad host/x\": "));
}

TEST(RequestHeaders, MACOverMethodURLAndNewRequestId) {
  testutil::ScratchHome home;
  session::LmrSession session =
      session::NewOpSession("https://t.lumora.com", "xsk5mkcgvnh7rgmv5y2bq4d5ue", SessionKey(), {});
  std::string url = "https://Team.Lumora.COM:8443/api/v1/account?attrs=groups,me";
  std::string previous_id;
  std::string previous_mac;
  // The two GETs differ in nothing but the request id, which isolates its effect on the MAC; the
  // PUT then covers another method and a body.
  for (HttpMethod method : {HttpMethod::kGet, HttpMethod::kGet, HttpMethod::kPut}) {
    auto req = InitRequest(session, method, url,
                           method == HttpMethod::kPut ? "{}" : std::optional<std::string>());
    ASSERT_TRUE(req) << req.error().Message();
    EXPECT_EQ(req->Header.Get("X-Tarnwick-Session-ID"), "xsk5mkcgvnh7rgmv5y2bq4d5ue");
    EXPECT_EQ(req->Header.Get("X-Tarnwick-Client"), "Lumora CLI/055001");

    std::string header = req->Header.Get("X-Tarnwick-MAC").value_or("");
    ASSERT_EQ(header.substr(0, 3), "v1|") << header;
    // The search starts behind "v1|". For "v1|12|abc" the bar is at 5, the id is the 2 characters
    // from 3 on, "12", and the MAC is "abc".
    std::size_t bar = header.find('|', 3);
    ASSERT_NE(bar, std::string::npos);
    std::string id = header.substr(3, bar - 3);
    std::string mac = header.substr(bar + 1);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    // 16 characters of base64url stand for 12 bytes.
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
    EXPECT_NE(mac, previous_mac);
    // The first round has no earlier id, and std::stoll throws on an empty string.
    if (!previous_id.empty()) {
      EXPECT_GT(std::stoll(id), std::stoll(previous_id));
    }
    previous_id = id;
    previous_mac = mac;
  }
}

}  // namespace
}  // namespace lmr::action
