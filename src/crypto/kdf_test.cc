/*
 * Checks PBKDF2SHA256 in two ways: against published vectors, and against OpenSSL's own PBKDF2 for
 * inputs whose sizes sit on block boundaries. Outputs are compared as hex text, so a mismatch
 * prints readably. A count of zero must come back as an error rather than as bytes.
 */
#include "crypto/kdf.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "util/bytes.h"

namespace lmr::crypto {
namespace {

// Writes the high half of a byte first, so 0x4d becomes "4d"; the vectors below are lower case and
// need this exact form.
std::string Hex(ByteView b) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// RFC 7914, section 11: PBKDF2-HMAC-SHA256 test vectors (two output blocks each).
TEST(PBKDF2SHA256, RFC7914Vectors) {
  struct Case {
    std::string password, salt;
    std::uint32_t iterations;
    std::string hex;
  } cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    // 64 bytes take two SHA-256 blocks of 32, so the second block's index is tested along with the
    // first.
    auto got = PBKDF2SHA256(AsBytes(c.password), AsBytes(c.salt), c.iterations, 64);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Hex(*got), c.hex) << c.password;
  }
}

// The hand-rolled HMAC must agree with OpenSSL's own PBKDF2 on the key-length and output-length
// boundaries: an empty password, a password longer than a hash block (hashed first), an empty
// salt, and outputs that end inside a block.
TEST(PBKDF2SHA256, AgreesWithOpenSSL) {
  const std::string long_password(200, 'p');
  // A 64-byte password exactly fills an HMAC-SHA256 block and is used as it is, while 65 bytes is
  // the shortest that is hashed first. Size 31 cuts the first output block short, 33 takes one
  // byte of a second, and 100 is three blocks plus 4 bytes.
  struct Case {
    std::string password, salt;
    std::uint32_t iterations;
    std::size_t size;
  } cases[] = {
      {"", "salt", 3, 32},        {long_password, "salt", 2, 32},
      {std::string(64, 'k'), "", 5, 32}, {std::string(65, 'k'), "s", 5, 31},
      {"pw", "salt", 1000, 33},   {"pw", std::string(100, 's'), 7, 100},
  };
  for (const Case& c : cases) {
    Bytes want(c.size);
    static const char kEmpty = 0;
    // An empty password goes in as a valid pointer with length 0. OpenSSL reports success as 1,
    // and without that check a failed call would leave nothing useful to compare with.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.empty() ? &kEmpty : c.password.data(),
                                static_cast<int>(c.password.size()),
                                reinterpret_cast<const unsigned char*>(c.salt.data()),
                                static_cast<int>(c.salt.size()), static_cast<int>(c.iterations),
                                EVP_sha256(), static_cast<int>(c.size), want.data()),
              1);
    auto got = PBKDF2SHA256(AsBytes(c.password), AsBytes(c.salt), c.iterations, c.size);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Hex(*got), Hex(want)) << c.password.size() << " " << c.salt.size() << " " << c.size;
  }
}

TEST(PBKDF2SHA256, RefusesZeroIterations) {
  EXPECT_FALSE(PBKDF2SHA256(AsBytes(std::string("pw")), AsBytes(std::string("s")), 0, 32));
}

}  // namespace
}  // namespace lmr::crypto
