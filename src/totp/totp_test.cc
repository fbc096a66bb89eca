/*
 * Checks the one-time password generator against known answers and hand-written tables of URLs,
 * secrets and error texts. Two tests take their cases from KnownAnswers; the others build
 * Generators from text or directly and compare codes, parameters or messages. Base32 and HashNamed
 * turn raw seeds and hash names into what the factory functions take. Times are fixed numbers, so
 * results do not depend on the clock.
 */
#include "totp/totp.h"

#include <gtest/gtest.h>

#include "base32/base32.h"
#include "testutil/known_answers.h"

namespace lmr::totp {
namespace {

using lmr::testing::KnownAnswers;

std::string Base32(std::string_view s) {
  return base32::StdEncode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Any other name falls to SHA-1, so a misspelled one in the answers would be checked as SHA-1.
Hash HashNamed(const std::string& name) {
  return name == "sha256" ? Hash::kSHA256 : name == "sha512" ? Hash::kSHA512 : Hash::kSHA1;
}

TEST(Totp, Rfc6238Vectors) {
  // The RFC's seeds: the ASCII digits repeated to the hash's output size.
  const std::string seed = "1234567890123456789012345678901234567890123456789012345678901234";
  for (const auto& v : KnownAnswers()["totpRFC6238"]) {
    std::string alg = v["alg"].get<std::string>();
    // The key length goes with the hash: 20, 32 or 64 bytes of the seed. One length for all three
    // would give other codes.
    std::size_t size = alg == "sha1" ? 20 : alg == "sha256" ? 32 : 64;
    auto g = NewGeneratorFromSecret(Base32(seed.substr(0, size)), HashNamed(alg), 8, 30);
    ASSERT_TRUE(g);
    auto t = v["t"].get<std::int64_t>();
    auto code = g->Generate(t);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, v["expected"].get<std::string>()) << alg << " at " << t;
  }
}

TEST(Totp, GeneratorKnownAnswers) {
  for (const auto& v : KnownAnswers()["totpGenerator"]) {
    std::string text = v["text"].get<std::string>();
    auto g = NewGenerator(text);
    ASSERT_TRUE(g) << text;
    EXPECT_EQ(g->Algorithm(), HashNamed(v["alg"].get<std::string>())) << text;
    EXPECT_EQ(g->Digits(), v["digits"].get<unsigned>()) << text;
    EXPECT_EQ(g->GetPeriod(), v["period"].get<int>()) << text;
    // 59 is the last second of a step: 59 / 30 = 1, while a period of 60 is still in step 0.
    EXPECT_EQ(*g->Generate(59), v["codeAt59"].get<std::string>()) << text;
  }
}

// Covers the defaults, each parameter and the fallbacks: 255 is the largest number accepted, 256
// falls back to 6 digits, and "0x8" and "010" both read as 8.
TEST(Totp, UrlParameters) {
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  struct Case {
    std::string query;
    Hash alg;
    unsigned digits;
    int period;
  } cases[] = {
      {"", Hash::kSHA1, 6, 30},
      {"&algorithm=SHA256", Hash::kSHA256, 6, 30},
      {"&algorithm=sha512&algorithm=sha256", Hash::kSHA512, 6, 30},  // first value only
      {"&algorithm=md5", Hash::kSHA1, 6, 30},
      {"&digits=8", Hash::kSHA1, 8, 30},
      {"&digits=0x8", Hash::kSHA1, 8, 30},
      {"&digits=010", Hash::kSHA1, 8, 30},
      {"&digits=0", Hash::kSHA1, 0, 30},
      {"&digits=255", Hash::kSHA1, 255, 30},
      {"&digits=08", Hash::kSHA1, 6, 30},
      {"&digits=300", Hash::kSHA1, 6, 30},
      {"&digits=256", Hash::kSHA1, 6, 30},
      {"&digits=abc", Hash::kSHA1, 6, 30},
      {"&digits=", Hash::kSHA1, 6, 30},
      {"&digits=0x", Hash::kSHA1, 6, 30},
      {"&digits=-8", Hash::kSHA1, 6, 30},
      {"&period=60", Hash::kSHA1, 6, 60},
      {"&period=300", Hash::kSHA1, 6, 30},
  };
  for (const auto& c : cases) {
    // The fragment follows the last parameter, so each row also checks that it is cut off. Left in
    // place, "digits=8#frag" would not be a number and would give 6.
    std::string url =
        "otpauth://totp/Example:alice@example.com?secret=" + secret + c.query + "#frag";
    auto g = NewGenerator(url);
    ASSERT_TRUE(g) << c.query << ": " << g.error().Message();
    EXPECT_EQ(g->Algorithm(), c.alg) << c.query;
    EXPECT_EQ(g->Digits(), c.digits) << c.query;
    EXPECT_EQ(g->GetPeriod(), c.period) << c.query;
  }
  // Absolute paths count as URLs; only the query matters.
  auto path = NewGenerator("/anything?digits=7&secret=" + secret);
  // There is no scheme here; the leading "/" alone makes it a URL.
  ASSERT_TRUE(path);
  EXPECT_EQ(path->Digits(), 7u);
  // A secret escaped in the query, with "+" for a space, is unescaped first.
  auto escaped = NewGeneratorFromURL("otpauth://totp/x?secret=gezd+gnbv%20gy3t");
  // The secret becomes "gezd gnbv gy3t". Inner spaces are removed only from a bare secret, so this
  // one fails at the first space, byte 4.
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().Message(), "illegal base32 data at input byte 4");
}

// Positions count in the text the decoder gets, with "=" added: "ABC" becomes "ABC=====" and fails
// at byte 3, the first "=", because three characters cannot end a group.
TEST(Totp, Errors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"otpauth://totp/x?digits=8", "No secret was set in the URL parameters"},
      {"otpauth://totp/x?secret=&secret=GEZDGNBV", "No secret was set in the URL parameters"},
      {"otpauth://totp/x?secret=GEZDGNBV&period=0",
       "invalid one-time password period 0: the period must be at least 1 second"},
      {"otpauth://totp/x?secret=GEZDGNBV&period=00",
       "invalid one-time password period 0: the period must be at least 1 second"},
      {"otpauth://totp/x?secret=%zz", "invalid URL escape \"%zz\""},
      {"otpauth://totp/x?secret=A;B", "invalid semicolon separator in query"},
      // Not a URL, so it is read as a secret.
      {"otpauth://host:port/x?secret=GEZDGNBV", "illegal base32 data at input byte 7"},
      {"otpauth://totp/x?secret=GEZ1", "illegal base32 data at input byte 3"},
      {"GEZD GNB! ", "illegal base32 data at input byte 7"},
      {"A", "illegal base32 data at input byte 1"},
      {"ABC", "illegal base32 data at input byte 3"},
      {"ABCDEF", "illegal base32 data at input byte 6"},
      {"AB==CDEF", "illegal base32 data at input byte 3"},
      {"========", "illegal base32 data at input byte 0"},
      {"GEZDGNBV========", "illegal base32 data at input byte 8"},
  };
  for (const auto& c : cases) {
    auto g = NewGenerator(c.text);
    ASSERT_FALSE(g) << c.text;
    EXPECT_EQ(g.error().Message(), c.error) << c.text;
  }
  auto zero = NewGeneratorFromSecret("GEZDGNBV", Hash::kSHA1, 6, 0);
  ASSERT_FALSE(zero);
  // cases[2] is the "period=0" row, so new rows belong after it.
  EXPECT_EQ(zero.error().Message(), cases[2].error);
  // Called directly, the URL's own error comes through. NewGenerator, in the table above, reads
  // the same text as a secret and reports its first colon, byte 7.
  EXPECT_EQ(NewGeneratorFromURL("otpauth://host:port/x?secret=GEZDGNBV").error().Message(),
            "invalid port \":port\" after host");
  EXPECT_EQ(NewGeneratorFromURL("otpauth://totp/x\n?secret=GEZDGNBV").error().Message(),
            "invalid control character in URL");
}

TEST(Totp, BareSecrets) {
  // Spaces, lower case, surrounding white space and missing padding are all accepted.
  auto plain = NewGenerator("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  auto spaced = NewGenerator(" gezd gnbv gy3t qojq gezd gnbv gy3t qojq ");
  auto unpadded = NewGenerator("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGE");  // 34 characters
  auto padded = NewGenerator("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGE======");
  ASSERT_TRUE(plain && spaced && unpadded && padded);
  EXPECT_EQ(spaced->Algorithm(), Hash::kSHA1);
  EXPECT_EQ(spaced->Digits(), 6u);
  EXPECT_EQ(spaced->GetPeriod(), 30);
  EXPECT_EQ(*plain->Generate(1111111109), *spaced->Generate(1111111109));
  // Both decode to 21 bytes: 32 characters give 20, and the last two give one more. That extra key
  // byte is why the code differs from plain's below.
  EXPECT_EQ(*unpadded->Generate(1111111109), *padded->Generate(1111111109));
  EXPECT_NE(*unpadded->Generate(1111111109), *plain->Generate(1111111109));
}

TEST(Totp, CodeWidths) {
  // At 1111111109 the SHA-1 value ends in ...07081804.
  const std::string secret = Base32("12345678901234567890");
  auto code = [&](unsigned digits) {
    return *NewGeneratorFromSecret(secret, Hash::kSHA1, digits, 30)->Generate(1111111109);
  };
  EXPECT_EQ(code(8), "07081804");
  EXPECT_EQ(code(6), "081804");
  // With 0 digits the modulus is 1, so the remainder is 0 and is still written as one digit.
  EXPECT_EQ(code(0), "0");
  EXPECT_EQ(code(10).size(), 10u);
  // The value is below 2^31 and has at most 10 digits, so a 12-digit code starts with at least two
  // zeros.
  EXPECT_EQ(code(12).substr(0, 2), "00");
  EXPECT_EQ(code(12).substr(4), code(10).substr(2));
}

TEST(Totp, ValidateAcceptsOneStepEitherSide) {
  auto g = NewGeneratorFromSecret(Base32("12345678901234567890"), Hash::kSHA1, 8, 30);
  ASSERT_TRUE(g);
  // This is the last second of its 30-second step, and shifts of 30 and 60 seconds land exactly
  // one and two steps away.
  const std::int64_t t = 1111111109;
  std::string now = *g->Generate(t);
  EXPECT_TRUE(g->Validate(now, t));
  EXPECT_TRUE(g->Validate(*g->Generate(t - 30), t));
  EXPECT_TRUE(g->Validate(*g->Generate(t + 30), t));
  EXPECT_FALSE(g->Validate(*g->Generate(t - 60), t));
  EXPECT_FALSE(g->Validate(*g->Generate(t + 60), t));
  // A code has at least one digit, so empty text matches none of the three.
  EXPECT_FALSE(g->Validate("", t));
}

}  // namespace
}  // namespace lmr::totp
