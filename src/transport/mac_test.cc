/*
 * Checks the request MAC in two ways: against recorded answers and against properties written out
 * by hand. The recorded cases follow one session key through the derived MAC key, the covered
 * message and the finished header, so a mismatch shows which stage went wrong. The hand-written
 * cases pin how a URL is normalised, then which inputs change the MAC.
 */
#include "transport/mac.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/known_answers.h"
#include "util/bytes.h"

namespace lmr::transport {
namespace {

using lmr::testing::FromHex;
using lmr::testing::KnownAnswers;

TEST(RequestMAC, MatchesKnownAnswers) {
  auto mac = KnownAnswers()["mac"];
  Bytes session_key = FromHex(mac["sessionKeyHex"].get<std::string>());
  auto key = GenerateSessionMACKey(session_key);
  ASSERT_TRUE(key);
  // The derived key is a SecretBytes, whose allocator makes it a different vector type from Bytes,
  // so it is copied before comparing.
  EXPECT_EQ(Bytes(key->begin(), key->end()), FromHex(mac["macKeyHex"].get<std::string>()));
  for (const auto& c : mac["cases"]) {
    std::string url = c["url"];
    auto msg =
        GenerateMACMessage(c["method"].get<std::string>(), url, c["sessionId"].get<std::string>(),
                           c["requestId"].get<std::string>());
    ASSERT_TRUE(msg) << url;
    EXPECT_EQ(*msg, c["message"].get<std::string>()) << url;
    // The header call takes the request id as a number while the message call takes text, so each
    // recorded id must be decimal and fit in 64 bits.
    auto header = RequestMACHeader(session_key, c["method"].get<std::string>(), url,
                                   c["sessionId"].get<std::string>(),
                                   std::stoull(c["requestId"].get<std::string>()));
    ASSERT_TRUE(header) << url;
    EXPECT_EQ(*header, c["header"].get<std::string>()) << url;
  }
}

TEST(RequestMAC, MessageForms) {
  struct Case {
    const char* method;
    const char* url;
    const char* message;
  } cases[] = {
      // Lower-case methods are upper-cased; a bare team name gets the default domain.
      {"get", "https://My-Team/api/v1/overview",
       "s|GET|my-team." LMR_DEFAULT_DOMAIN "/api/v1/overview?|v1|7"},
      // The query is kept exactly as written, escapes included; the path is decoded.
      {"GET", "http://h.test/a%2Fb?x=%41&b=1", "s|GET|h.test/a/b?x=%41&b=1|v1|7"},
      // No path at all.
      {"PUT", "https://user@h.test:99", "s|PUT|h.test?|v1|7"},
  };
  for (const auto& c : cases) {
    auto msg = GenerateMACMessage(c.method, c.url, "s", "7");
    ASSERT_TRUE(msg) << c.url;
    EXPECT_EQ(*msg, c.message);
  }
  // An escape that is not two hex digits fails the whole message: "zz" has none, and "%4" ends one
  // digit short.
  EXPECT_FALSE(GenerateMACMessage("GET", "https://h.test/bad%zzescape", "s", "7"));
  EXPECT_FALSE(GenerateMACMessage("GET", "https://h.test/cut%4", "s", "7"));
}

TEST(RequestMAC, DependsOnEveryInput) {
  // Parentheses matter: this is 32 bytes of value 7, while braces would give the two bytes 32 and
  // 7.
  Bytes key(32, 7);
  auto base = ComputeRequestMAC(key, "GET", "https://h.test/p?q", "sid", "1");
  ASSERT_TRUE(base);
  // Twelve MAC bytes are 96 bits, and at 6 bits per base64url character that is 16 characters with
  // no padding.
  EXPECT_EQ(base->size(), 16u);
  Bytes other_key(32, 8);
  EXPECT_NE(*ComputeRequestMAC(other_key, "GET", "https://h.test/p?q", "sid", "1"), *base);
  EXPECT_NE(*ComputeRequestMAC(key, "POST", "https://h.test/p?q", "sid", "1"), *base);
  EXPECT_NE(*ComputeRequestMAC(key, "GET", "https://h.test/p?r", "sid", "1"), *base);
  EXPECT_NE(*ComputeRequestMAC(key, "GET", "https://h.test/p?q", "sie", "1"), *base);
  EXPECT_NE(*ComputeRequestMAC(key, "GET", "https://h.test/p?q", "sid", "2"), *base);
  // The port is not covered; the host's case is not either.
  EXPECT_EQ(*ComputeRequestMAC(key, "GET", "https://H.test:8443/p?q", "sid", "1"), *base);
}

}  // namespace
}  // namespace lmr::transport
