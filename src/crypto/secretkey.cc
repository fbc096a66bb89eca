/*
 * Parses, prints and generates Secret Keys, and stretches them with HKDF. A key's text is a
 * two-character format, a six-character part and the key characters, 25 for A2 and 26 otherwise.
 * NewSecretKey cuts typed text into these parts, String joins them with dashes, and
 * GenerateSecretKey draws the last two from RandomUint32n.
 */
#include "crypto/secretkey.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "crypto/kdf.h"
#include "text/unicode.h"

namespace lmr::crypto {
namespace {

constexpr std::size_t KeyLength(std::string_view format) { return format == "A2" ? 25 : 26; }

bool InAlphabet(char c) { return kSecretKeyAlphabet.find(c) != std::string_view::npos; }

}  // namespace

std::string SecretKey::String() const {
  // A2 keys print in five groups of 5; every other format in 6, 5, 5, 5, 5.
  const bool v2 = format_ == "A2";
  std::string out = format_ + "-" + uuid_;
  std::size_t pos = 0;
  for (std::size_t group = 0; group < 5 && pos < key_.size(); ++group) {
    std::size_t len = (group == 0 && !v2) ? 6 : 5;
    out += '-';
    out.append(key_.data() + pos, std::min(len, key_.size() - pos));
    pos += len;
  }
  return out;
}

// The key characters are the input key material, the six-character part is the salt and the format
// is the info, all taken as text.
Result<SecretBytes> SecretKey::HKDF() const {
  return HKDFSHA256(AsBytes(Key()), AsBytes(uuid_), AsBytes(format_), 32);
}

Result<SecretKey> NewSecretKey(std::string_view text) {
  SecretString upper;
  {
    // Dashes, spaces and other characters outside the alphabet are dropped, so the grouping does
    // not matter. The upper-case copy is an ordinary string and is wiped before it goes out of
    // scope.
    std::string u = text::ToUpper(text);
    for (char c : u) {
      if (InAlphabet(c)) upper += c;
    }
    OPENSSL_cleanse(u.data(), u.size());
  }
  if (upper.size() < 2) {
    return Fail("invalid account key format length " + std::to_string(upper.size()));
  }
  SecretKey sk;
  sk.format_.assign(upper.data(), 2);
  if (sk.format_ == "A2") {
    // 2 + 6 + 25 = 33 characters for A2; the other formats need 2 + 6 + 26 = 34. Characters beyond
    // that are ignored.
    if (upper.size() < 33) return Fail("invalid account key v2 length");
  } else if (sk.format_ == "A3") {
    if (upper.size() < 34) return Fail("invalid account key v3 length");
  } else if (upper.size() < 34) {
    return Fail("invalid account key length");
  }
  sk.uuid_.assign(upper.data() + 2, 6);
  sk.key_.assign(upper.data() + 8, KeyLength(sk.format_));
  return sk;
}

Result<SecretKey> GenerateSecretKey(std::string_view format) {
  SecretKey sk;
  sk.format_ = std::string(format);
  const std::size_t total = 6 + KeyLength(format);
  SecretString chars;
  for (std::size_t i = 0; i < total; ++i) {
    auto r = RandomUint32n(static_cast<std::uint32_t>(kSecretKeyAlphabet.size()));
    if (!r) return Fail(r.error());
    chars += kSecretKeyAlphabet[*r];
  }
  sk.uuid_.assign(chars.data(), 6);
  sk.key_.assign(chars.data() + 6, total - 6);
  return sk;
}

Result<std::uint32_t> RandomUint32n(std::uint32_t n) {
  if (n == 0) return Fail("randomUint32n called with 0");
  auto draw = []() -> Result<std::uint32_t> {
    unsigned char b[4];
    if (RAND_bytes(b, sizeof b) != 1) {
      char reason[256] = "the random source failed";
      // The preset text remains if OpenSSL has queued no error.
      if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, reason, sizeof reason);
      return Fail(std::string("PRNG gen error:") + reason);
    }
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
  };
  // For a power of two the low bits are already uniform, so a mask is enough; n = 1 gives 0.
  if ((n & (n - 1)) == 0) {
    auto v = draw();
    if (!v) return v;
    return *v & (n - 1);
  }
  // Values at or above the largest multiple of n are redrawn so every residue is equally likely.
  const std::uint32_t limit = 4294967295u - 4294967295u % n;
  // For n = 10 the limit is 4294967290, so the six values from there to 4294967295 are redrawn.
  // Fewer than half of all draws are rejected for any n, so the loop ends quickly.
  for (;;) {
    auto v = draw();
    if (!v) return v;
    if (*v < limit) return *v % n;
  }
}

}  // namespace lmr::crypto
