/*
 * Tests the path from credentials to x, verifier and session key. Fixed answers pin x and the
 * verifier, and further cases vary one input at a time to show which ones matter. The exchange
 * tests run the client against a Server built from the verifier alone, passing A and B between
 * them as hexadecimal text. Wrapper supplies the shared fixture values, so a test names just what
 * it changes.
 */
#include "crypto/srpx.h"

#include <gtest/gtest.h>

#include "crypto/kdf.h"
#include "server/session/credentials.h"
#include "testutil/known_answers.h"

namespace lmr::crypto {
namespace {

using lmr::testing::Hex;
using lmr::testing::KnownAnswers;

// The fixture is deliberately untidy: the address has mixed case, and the password has outer
// blanks and an accented letter. Tests can then write the same credentials differently and expect
// the same x.
constexpr std::string_view kSrpEmail = "Wendy.Appleseed@Example.test";
constexpr std::string_view kSrpPassword = " fixture p\u00e1ssword ";
constexpr std::string_view kSaltText = "AAECAwQFBgcICQoLDA0ODw";
constexpr std::string_view kSessionID = "xsk5mkcgvnh7rgmv5y2bq4d5ue";

// Dereferenced without a check, so the literal must remain a well-formed key: 34 characters of the
// alphabet besides the dashes.
SecretKey SrpFixtureKey() { return *NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567"); }

Result<SRP> Wrapper(std::string_view email, std::string_view password,
                    std::string_view method = "SRPg-2048", std::string_view alg = "PBES2g-HS256",
                    std::string_view salt = kSaltText, std::string_view session = kSessionID) {
  return NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(email, password, SrpFixtureKey(), method,
                                                            alg, 1000, salt, session);
}

TEST(SRPX, KnownAnswers) {
  for (const auto& c : KnownAnswers()["srpX"]) {
    const UserAuth auth{c["method"], c["alg"], c["iterations"].get<std::uint32_t>(), c["salt"]};
    SCOPED_TRACE(auth.Method + " " + auth.AlgString);
    auto sk = NewSecretKey(c["secretKey"].get<std::string>());
    ASSERT_TRUE(sk);
    auto x = ComputeX(c["email"].get<std::string>(), c["password"].get<std::string>(), *sk, auth);
    ASSERT_TRUE(x) << x.error().Message();
    // ComputeX normalises the password once, while the wrapper's route does so in Prepare and
    // again in ComputeX. Matching the same answer both ways shows that the second pass changes
    // nothing.
    EXPECT_EQ(x->ToHex(), c["xHex"].get<std::string>());
    // The wrapper hands back the same x with the record it came from.
    auto w = NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
        c["email"].get<std::string>(), c["password"].get<std::string>(), *sk, auth.Method,
        auth.AlgString, auth.Iterations, auth.Salt, kSessionID);
    ASSERT_TRUE(w) << w.error().Message();
    EXPECT_EQ(w->ComputedX().hexX, c["xHex"].get<std::string>());
    EXPECT_TRUE(w->ComputedX().userAuth.Equal(auth));
  }
  // The second srpX vector is expected to hold the x of these same credentials under this method.
  // The text is compared whole, so field names and their order are pinned as well.
  auto w = Wrapper(kSrpEmail, kSrpPassword, "SRPg-4096");
  ASSERT_TRUE(w);
  EXPECT_EQ(json::Marshal(w->ComputedX()),
            R"({"userAuth":{"method":"SRPg-4096","alg":"PBES2g-HS256","iterations":1000,)"
            R"("salt":"AAECAwQFBgcICQoLDA0ODw"},"hexX":")" +
                KnownAnswers()["srpX"][1]["xHex"].get<std::string>() + R"("})");
}

TEST(SRPX, VerifierKnownAnswer) {
  const auto& v = KnownAnswers()["verifier"];
  auto sk = NewSecretKey(v["secretKey"].get<std::string>());
  auto verifier = VerifierForEmailPasswordAccountKeyUserAuth(
      v["email"].get<std::string>(), v["password"].get<std::string>(), *sk,
      v["method"].get<std::string>(), v["alg"].get<std::string>(),
      v["iterations"].get<std::uint32_t>(), v["salt"].get<std::string>());
  ASSERT_TRUE(verifier) << verifier.error().Message();
  EXPECT_EQ(verifier->ToHex(), v["vHex"].get<std::string>());
}

// Sizes that are listed but have no group must fail, whereas unrecognised text falls back to 4096
// bits. The prefix is case-sensitive, so "srp-2048" counts as unrecognised and does not give 2048.
TEST(SRPX, GroupChoice) {
  struct Case {
    std::string method;
    int bits;  // 0: no group
  } cases[] = {{"SRP-2048", 2048},  {"SRPg-3072", 3072}, {"SRP-6144", 6144}, {"SRPg-8192", 8192},
               {"SRPg-4096", 4096}, {"SRPg-999", 4096},  {"abc", 4096},      {"", 4096},
               {"SRP-1024", 0},     {"SRPg-1536", 0},    {"srp-2048", 4096}};
  for (const auto& c : cases) {
    auto group = SRPGroupForUserAuth(c.method);
    if (c.bits == 0) {
      ASSERT_FALSE(group) << c.method;
      EXPECT_EQ(group.error().Message(), "SRP group not found for method: " + c.method);
    } else {
      ASSERT_TRUE(group) << c.method;
      // BN_num_bits counts from the highest set bit, so the modulus must have exactly the named
      // length.
      EXPECT_EQ(BN_num_bits((*group)->N().get()), c.bits) << c.method;
    }
  }
}

TEST(SRPX, Errors) {
  struct Case {
    std::string method, alg, salt, error;
  } cases[] = {
      {"SRP-1024", "PBES2g-HS256", std::string(kSaltText),
       "SRP group not found for method: SRP-1024"},
      // An unrecognised method still picks a group, then fails at x.
      {"abc", "PBES2g-HS256", std::string(kSaltText), "Unknown SRP method"},
      {"SRPg-4096", "pbes2g-hs256", std::string(kSaltText), "Incompatible SRP algorithm"},
  };
  // The messages also pin the order of the checks: SRP-1024 is refused while choosing the group,
  // before x is attempted, and the algorithm is looked at after the method.
  for (const auto& c : cases) {
    auto w = Wrapper(kSrpEmail, kSrpPassword, c.method, c.alg, c.salt);
    ASSERT_FALSE(w) << c.method;
    EXPECT_EQ(w.error().Message(), c.error);
  }
  // The salt is decoded strictly: padding is refused here although key sets accept it.
  for (std::string_view alg : {"PBES2g-HS256", "PBES2-HS256"}) {
    // Both algorithms are tried because each has its own derivation branch, although the salt is
    // decoded ahead of the split.
    EXPECT_FALSE(Wrapper(kSrpEmail, kSrpPassword, "SRPg-4096", alg, "AAECAwQFBgcICQoLDA0ODw=="));
  }
}

TEST(SRPX, InputsThatDoNotChangeX) {
  for (std::string_view method : {"SRP-2048", "SRPg-2048"}) {
    for (std::string_view alg : {"PBES2-HS256", "PBES2g-HS256"}) {
      SCOPED_TRACE(std::string(method) + " " + std::string(alg));
      // The lambda returns a value, and ASSERT macros need a void function, hence EXPECT_TRUE
      // before the dereference.
      auto x = [&](std::string_view email, std::string_view password, std::string_view session) {
        auto w = Wrapper(email, password, method, alg, kSaltText, session);
        EXPECT_TRUE(w) << w.error().Message();
        return w->ComputedX().hexX;
      };
      const std::string base = x(kSrpEmail, kSrpPassword, kSessionID);
      // Outer blanks and a tab are trimmed, and letter case is folded.
      EXPECT_EQ(x("  WENDY.appleseed@example.TEST\t", kSrpPassword, kSessionID), base);
      // An a followed by the combining acute U+0301 normalises to the same text as the single
      // character U+00E1, and the missing outer blanks make no difference.
      EXPECT_EQ(x(kSrpEmail, "fixture pa\u0301ssword", kSessionID), base);
      // The session id goes into the exchange's k and not into x, so the same x serves any
      // session.
      EXPECT_EQ(x(kSrpEmail, kSrpPassword, "anothersessionid"), base);
      // Dropping the accent makes a different password, so normalisation must not strip it.
      EXPECT_NE(x(kSrpEmail, "fixture password", kSessionID), base);
    }
  }
}

// The service side of one exchange, as the local test service runs it.
struct Server {
  srp::SRP engine;
  static Server For(std::string_view session_id) {
    // The server side gets the verifier and not x, which is all a service keeps from registration.
    auto v = VerifierForEmailPasswordAccountKeyUserAuth(
        kSrpEmail, kSrpPassword, SrpFixtureKey(), "SRPg-2048", "PBES2g-HS256", 1000, kSaltText);
    // Group 3 is the 2048-bit one and must match the "SRPg-2048" method used for the verifier, or
    // the two sides would calculate modulo different numbers.
    auto s = srp::SRP::NewServer(srp::KnownGroup(3), *v,
                                 big::BigIntFromBytes(crypto::AsBytes(session_id)));
    return Server{std::move(*s)};
  }
};

TEST(SRPX, SigninExchangeAgreesWithTheServer) {
  // The address and password are written differently from the fixture that made the server's
  // verifier, so the keys agree only if both sides normalise alike.
  session::SigninPasswordCredentials creds("https://my.lumora.com", "wendy.appleseed@example.test",
                                           "fixture pa\u0301ssword", "", SrpFixtureKey());
  const UserAuth auth{"SRPg-2048", "PBES2g-HS256", 1000, std::string(kSaltText)};
  auto client = creds.CreateSRPClient(auth, kSessionID);
  ASSERT_TRUE(client) << client.error().Message();
  Server server = Server::For(kSessionID);

  auto hex_a = client->HexA();
  ASSERT_TRUE(hex_a);
  // Both sides need the other's public value before Key() is called: A goes to the server first,
  // then B comes back to the client.
  ASSERT_TRUE(server.engine.SetOthersPublic(big::BigIntFromString(*hex_a)));
  ASSERT_TRUE(client->SetB(server.engine.EphemeralPublic()->ToHex()));
  auto key = client->SessionRawKey();
  ASSERT_TRUE(key) << key.error().Message();
  EXPECT_EQ(*key, *server.engine.Key());

  // The session id is part of k: a server for another session derives another key.
  Server other = Server::For("anothersessionid");
  auto client2 = creds.CreateSRPClient(auth, kSessionID);
  // A mismatched session raises no error while A and B are exchanged; it shows up just as unequal
  // keys at the end.
  ASSERT_TRUE(other.engine.SetOthersPublic(big::BigIntFromString(*client2->HexA())));
  ASSERT_TRUE(client2->SetB(other.engine.EphemeralPublic()->ToHex()));
  EXPECT_NE(*client2->SessionRawKey(), *other.engine.Key());
}

TEST(SRPX, RejectedB) {
  // Zero, empty text, text that is not a number and a negative number all have to be refused.
  for (std::string b : {"0", "", "not hex", "-1f"}) {
    auto w = Wrapper(kSrpEmail, kSrpPassword);
    ASSERT_TRUE(w);
    auto set = w->SetB(b);
    ASSERT_FALSE(set) << b;
    EXPECT_EQ(set.error().Message(), "invalid public exponent");
    // After a refused B the client must fail here instead of deriving a key.
    EXPECT_EQ(w->SessionRawKey().error().Message(), "we've got bad data");
  }
}

}  // namespace
}  // namespace lmr::crypto
