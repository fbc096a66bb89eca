/*
 * Checks how Secret Keys are parsed, printed, generated and fed to HKDF, and how the bounded
 * random number behaves. Parsing and derivation are compared with the KnownAnswers() fixture.
 * Generated keys can't be predicted, so they are checked by shape and by printing them and parsing
 * the text back.
 */
#include "crypto/secretkey.h"

#include <gtest/gtest.h>

#include <set>

#include "testutil/known_answers.h"

namespace lmr::crypto {
namespace {

using lmr::testing::Hex;
using lmr::testing::KnownAnswers;

TEST(SecretKey, ParsesKnownAnswers) {
  for (const auto& c : KnownAnswers()["secretKey"]["parse"]) {
    SCOPED_TRACE(c["text"].get<std::string>());
    auto sk = NewSecretKey(c["text"].get<std::string>());
    ASSERT_TRUE(sk) << sk.error().Message();
    EXPECT_EQ(sk->Format(), c["format"].get<std::string>());
    EXPECT_EQ(sk->UUID(), c["uuid"].get<std::string>());
    EXPECT_EQ(sk->Key(), c["key"].get<std::string>());
    EXPECT_EQ(sk->String(), c["string"].get<std::string>());
    // The printed form parses back to the same key.
    auto again = NewSecretKey(sk->String());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *sk);
  }
}

TEST(SecretKey, ParseErrors) {
  for (const auto& c : KnownAnswers()["secretKey"]["errors"]) {
    auto sk = NewSecretKey(c["text"].get<std::string>());
    ASSERT_FALSE(sk) << c["text"];
    EXPECT_EQ(sk.error().Message(), c["error"].get<std::string>());
  }
  // Both dashed texts below are one character short. Without dashes the A2 text has 32 characters
  // where 2 + 6 + 25 = 33 are needed, and the A4 text has 33 where 2 + 6 + 26 = 34 are needed.
  struct Case {
    std::string text, error;
  } cases[] = {
      // I, O, U, 0 and 1 are dropped before the length is checked.
      {"I O U 0 1 - 3", "invalid account key format length 1"},
      {"A2-ABC234-DEFGH-JKLMN-PQRST-VWXYZ-2345", "invalid account key v2 length"},
      {"A4-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-3456", "invalid account key length"},
  };
  for (const auto& c : cases) {
    auto sk = NewSecretKey(c.text);
    ASSERT_FALSE(sk) << c.text;
    EXPECT_EQ(sk.error().Message(), c.error);
  }
}

TEST(SecretKey, OtherPrefixesAndExtraCharacters) {
  // Another prefix is kept as the format, with a 26-character key; characters beyond the key
  // are ignored.
  auto sk = NewSecretKey("b7-abc234-defghj-klmnp-qrstv-wxyz2-34567-zzz");
  // Without dashes the input has 37 characters, of which 2 + 6 + 26 = 34 are used, so the trailing
  // zzz reaches neither the key nor the printed form.
  ASSERT_TRUE(sk) << sk.error().Message();
  EXPECT_EQ(sk->Format(), "B7");
  EXPECT_EQ(sk->Key(), "DEFGHJKLMNPQRSTVWXYZ234567");
  EXPECT_EQ(sk->String(), "B7-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567");
  // Upper-casing is Unicode's: the long s becomes S, which the alphabet has.
  auto replaced = NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-3456\u017F");
  // Had the long s been dropped as foreign to the alphabet, 33 characters would remain and parsing
  // would fail on the length.
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->Key(), "DEFGHJKLMNPQRSTVWXYZ23456S");
}

TEST(SecretKey, HKDFKnownAnswerAndSensitivity) {
  const auto& v = KnownAnswers()["secretKey"]["hkdf"];
  auto sk = NewSecretKey(v["secretKey"].get<std::string>());
  ASSERT_TRUE(sk);
  auto out = sk->HKDF();
  ASSERT_TRUE(out);
  EXPECT_EQ(Hex(*out), v["hex"].get<std::string>());

  // The secret part is the HKDF input, so a key with a different one must not reproduce the
  // vector's output.
  auto changed = NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34568");
  ASSERT_TRUE(changed);
  EXPECT_NE(Hex(*changed->HKDF()), v["hex"].get<std::string>());
}

TEST(SecretKey, GeneratedKeysRoundTrip) {
  // An A3 text is 2 + 6 + 26 characters and 6 dashes, 40 in all; A2 has one key character fewer,
  // hence 39.
  struct Case {
    std::string format;
    std::size_t key_length, text_length;
  } cases[] = {{"A3", 26, 40}, {"A2", 25, 39}, {"B7", 26, 40}};
  for (const auto& c : cases) {
    auto sk = GenerateSecretKey(c.format);
    ASSERT_TRUE(sk);
    EXPECT_EQ(sk->Format(), c.format);
    EXPECT_EQ(sk->UUID().size(), 6u);
    EXPECT_EQ(sk->Key().size(), c.key_length);
    const std::string text = sk->String();
    EXPECT_EQ(text.size(), c.text_length) << text;
    for (char ch : std::string(sk->UUID()) + std::string(sk->Key())) {
      EXPECT_NE(kSecretKeyAlphabet.find(ch), std::string_view::npos) << text;
    }
    auto again = NewSecretKey(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *sk);
  }
  EXPECT_NE(GenerateSecretKey("A3")->String(), GenerateSecretKey("A3")->String());
}

TEST(SecretKey, RandomUint32n) {
  // For n = 0 the range 0 ... n-1 is empty, so the call must fail; n = 1 leaves 0 as the one
  // possible result.
  auto zero = RandomUint32n(0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().Message(), "randomUint32n called with 0");
  EXPECT_EQ(RandomUint32n(1), 0u);
  // Both the power-of-two and the rejection path stay in range and reach every value.
  for (std::uint32_t n : {4u, 31u}) {
    std::set<std::uint32_t> seen;
    // With n = 31, 2000 uniform draws hit a value about 64 times on average, so missing one by
    // chance is practically impossible.
    for (int i = 0; i < 2000; ++i) {
      auto v = RandomUint32n(n);
      ASSERT_TRUE(v);
      ASSERT_LT(*v, n);
      seen.insert(*v);
    }
    EXPECT_EQ(seen.size(), n);
  }
}

}  // namespace
}  // namespace lmr::crypto
