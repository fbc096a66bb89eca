/*
 * Checks how a password, an e-mail address, a Secret Key and a salt become the master unlock key,
 * first against known answers and then by changing one input at a time. The same derivation is
 * reached in three ways: directly, through the parameters of a key set with a text salt, and
 * through sign-in credentials. The last tests cover comparing UserAuth values and their JSON form.
 */
#include "crypto/muk.h"

#include <gtest/gtest.h>

#include "base64/base64.h"
#include "crypto/userauth.h"
#include "server/session/credentials.h"
#include "testutil/known_answers.h"

namespace lmr::crypto {
namespace {

using lmr::testing::FromHex;
using lmr::testing::Hex;
using lmr::testing::KnownAnswers;

// The mixed case matters: a test below replaces this address with its upper-case form and expects
// the same key.
constexpr std::string_view kEmail = "Wendy.Appleseed@Example.test";
// The outer spaces are there to be trimmed and the inner one to be kept.
constexpr std::string_view kPassword = " fixture p\u00e1ssword ";  // composed accent
const Bytes kSalt = FromHex("000102030405060708090a0b0c0d0e0f");

// Without its dashes this text has 34 characters, exactly what the A3 format needs: 2 for the
// format, 6 for the next part and 26 for the key.
SecretKey FixtureKey() { return *NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567"); }

TEST(Password, NormalizeAndPrehashKnownAnswers) {
  const auto& v = KnownAnswers()["passwordPrep"];
  const std::string password = v["password"];
  EXPECT_EQ(Hex(NormalizePassword(password)), v["normalizedHex"].get<std::string>());
  EXPECT_EQ(std::string_view(PrehashPassword(password)), v["prehash"].get<std::string>());
  // Interior white space stays; Unicode white space at the ends goes.
  EXPECT_EQ(std::string_view(NormalizePassword("\u3000a b\u00a0\t")), "a b");
}

TEST(MUK, KnownAnswersForBothMethods) {
  for (const auto& c : KnownAnswers()["muk"]) {
    // An entry that names no method cannot be passed to ComputeMUK.
    if (!c.contains("alg")) continue;
    SCOPED_TRACE(c["alg"].get<std::string>());
    auto sk = NewSecretKey(c["secretKey"].get<std::string>());
    ASSERT_TRUE(sk);
    auto muk =
        ComputeMUK(c["alg"].get<std::string>(), c["email"].get<std::string>(),
                   c["password"].get<std::string>(), *sk, FromHex(c["saltHex"].get<std::string>()),
                   c["iterations"].get<std::uint32_t>());
    ASSERT_TRUE(muk) << muk.error().Message();
    EXPECT_EQ(Hex(*muk), c["mukHex"].get<std::string>());
  }
}

TEST(MUK, InputsThatMatterAndInputsThatDoNot) {
  for (std::string_view alg : {kMUKAlgPBES2, kMUKAlgPBES2g}) {
    SCOPED_TRACE(alg);
    // Salt and iteration count stay fixed, so two results differ only through the e-mail, the
    // password or the Secret Key.
    auto muk = [&](std::string_view email, std::string_view password, const SecretKey& sk) {
      return Hex(*ComputeMUK(alg, email, password, sk, kSalt, 1000));
    };
    const std::string base = muk(kEmail, kPassword, FixtureKey());
    // Decomposed accent, other surrounding white space, upper-case e-mail: same MUK.
    EXPECT_EQ(muk(kEmail, "pa\u0301ssword", FixtureKey()),
              muk(kEmail, "\tp\u00e1ssword\n", FixtureKey()));
    // The accent is written as "a" plus U+0301 here and as the single U+00E1 in kPassword. NFKD
    // turns both into the same sequence, and trimming removes the outer spaces.
    EXPECT_EQ(muk(kEmail, "fixture pa\u0301ssword", FixtureKey()), base);
    EXPECT_EQ(muk("WENDY.APPLESEED@EXAMPLE.TEST", kPassword, FixtureKey()), base);
    // The e-mail address is not trimmed; the Secret Key and the salt count.
    EXPECT_NE(muk(std::string(kEmail) + " ", kPassword, FixtureKey()), base);
    // Only the last character of the Secret Key differs, 8 instead of 7.
    EXPECT_NE(muk(kEmail, kPassword, *NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34568")),
              base);
    EXPECT_NE(Hex(*ComputeMUK(alg, kEmail, kPassword, FixtureKey(), Bytes{1}, 1000)), base);
  }
}

TEST(MUK, UnknownAlgorithm) {
  // Method names are compared exactly, so the lower-case spelling of a known one is refused too.
  for (std::string alg : {"pbes2g-hs256", "", "PBES2-HS512"}) {
    auto muk = ComputeMUK(alg, kEmail, kPassword, FixtureKey(), kSalt, 1000);
    ASSERT_FALSE(muk);
    EXPECT_EQ(muk.error().Message(), "Unknown MUK algorithm " + alg + ".");
  }
}

TEST(MUK, KeySetParametersReadTheSaltLeniently) {
  const std::string expected =
      Hex(*ComputeMUK(kMUKAlgPBES2g, kEmail, kPassword, FixtureKey(), kSalt, 1000));
  // The 16 salt bytes give 22 characters, which take "==" when padded; both spellings must lead to
  // the same key.
  const std::string salt = base64::RawURLEncode(kSalt);
  for (const std::string& p2s : {salt, salt + "=="}) {
    auto muk = ComputeMUKForKeySet(kMUKAlgPBES2g, p2s, 1000, kEmail, kPassword, FixtureKey());
    ASSERT_TRUE(muk);
    EXPECT_EQ(Hex(*muk), expected);
  }
  // A salt that does not decode counts as empty.
  auto bad = ComputeMUKForKeySet(kMUKAlgPBES2g, "!!", 1000, kEmail, kPassword, FixtureKey());
  ASSERT_TRUE(bad);
  // An unreadable salt is therefore no error: the call succeeds with a different key.
  EXPECT_EQ(Hex(*bad),
            Hex(*ComputeMUK(kMUKAlgPBES2g, kEmail, kPassword, FixtureKey(), Bytes{}, 1000)));
}

TEST(MUK, SigninCredentialsUseTheMasterKeySet) {
  session::SigninPasswordCredentials creds("https://my.lumora.com", std::string(kEmail), kPassword,
                                           "", FixtureKey());
  // Without key set parameters there is no method, salt or count to derive with, so the call must
  // fail.
  auto missing = creds.ComputeMasterUnlockKey(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "Cannot find master keyset.");

  // The expected key fits only while entry 1 was made with PBES2g-HS256 and the same e-mail,
  // password, Secret Key and salt as the constants above.
  const auto& v = KnownAnswers()["muk"][1];
  auto muk = creds.ComputeMasterUnlockKey(session::MasterKeySetParams{
      "PBES2g-HS256", base64::RawURLEncode(kSalt), v["iterations"].get<std::uint32_t>()});
  ASSERT_TRUE(muk);
  EXPECT_EQ(Hex(*muk), v["mukHex"].get<std::string>());
  EXPECT_TRUE(creds.IsCompatibleWithUserAuth(UserAuth{}));
}

TEST(UserAuth, Equal) {
  const UserAuth a{"SRPg-4096", "PBES2g-HS256", 100000, "AAECAw"};
  UserAuth b = a;
  EXPECT_TRUE(a.Equal(b));
  b.Iterations = 100001;
  EXPECT_FALSE(a.Equal(b));
  b = a;
  // The salt is compared as text, not as decoded bytes, so padding alone makes two values unequal.
  b.Salt = "AAECAw==";
  EXPECT_FALSE(a.Equal(b));
  // For optional values, two absent ones are equal, and an absent one never equals a present one.
  EXPECT_TRUE(Equal(std::nullopt, std::nullopt));
  EXPECT_FALSE(Equal(a, std::nullopt));
  EXPECT_FALSE(Equal(std::nullopt, a));
  EXPECT_TRUE(Equal(a, a));
}

TEST(UserAuth, JSONKeysInOrder) {
  const UserAuth a{"SRPg-4096", "PBES2g-HS256", 100000, "AAECAw"};
  EXPECT_EQ(json::Marshal(a),
            R"({"method":"SRPg-4096","alg":"PBES2g-HS256","iterations":100000,"salt":"AAECAw"})");
  // Reading is more lenient than writing: "Method" matches despite its capital letter, and the
  // unknown member "x" is ignored.
  auto back = json::Unmarshal<UserAuth>(
      R"({"Method":"SRP-3072","alg":"PBES2-HS256","iterations":650000,"salt":"c2FsdA","x":1})");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Equal(UserAuth{"SRP-3072", "PBES2-HS256", 650000, "c2FsdA"}));
}

}  // namespace
}  // namespace lmr::crypto
