/*
 * Derives the MUK as the XOR of two 32-byte values, one stretched from the password by PBKDF2 and
 * one taken from the Secret Key by HKDF, so both secrets are needed. The e-mail address enters in
 * lower case, by a route that depends on the method. Password text passes through normalisation
 * first, and the plain strings made on the way are wiped once copied into a SecretString.
 */
#include "crypto/muk.h"

#include <string>

#include "base64/base64.h"
#include "crypto/sha/sha.h"
#include "text/unicode.h"

namespace lmr::crypto {
namespace {

// Copies first and wipes second; the argument is left holding zeros, so callers hand over a string
// they no longer need.
SecretString Wiped(std::string&& s) {
  SecretString out(s.data(), s.size());
  OPENSSL_cleanse(s.data(), s.size());
  return out;
}

}  // namespace

SecretString NormalizePassword(std::string_view password) {
  std::string decomposed = text::NFKD(password);
  SecretString out = Wiped(text::TrimSpace(decomposed));
  OPENSSL_cleanse(decomposed.data(), decomposed.size());
  return out;
}

SecretString PrehashPassword(std::string_view password) {
  SecretString normalized = NormalizePassword(password);
  sha::Digest256 digest = sha::Sha256(normalized);
  SecretString out = Wiped(base64::RawURLEncode(digest));
  // PBES2-HS256 uses this digest in place of the password, so it is wiped like one.
  OPENSSL_cleanse(digest.data(), digest.size());
  return out;
}

Result<SecretBytes> ComputeMUK(std::string_view alg, std::string_view email,
                               std::string_view password, const SecretKey& secret_key,
                               ByteView salt, std::uint32_t iterations) {
  // Names are matched exactly, including case, and an unknown one is refused before any key is
  // derived.
  const bool plain = alg == kMUKAlgPBES2;
  if (!plain && alg != kMUKAlgPBES2g) {
    return Fail("Unknown MUK algorithm " + std::string(alg) + ".");
  }
  auto hkdf = secret_key.HKDF();
  if (!hkdf) return hkdf;
  const std::string lower_email = text::ToLower(email);
  Result<SecretBytes> derived;
  if (plain) {
    SecretString pass(lower_email.data(), lower_email.size());
    pass += ':';
    pass += PrehashPassword(password);
    derived = PBKDF2SHA256(AsBytes(pass), salt, iterations, 32);
  } else {
    // Here the address is mixed into the salt instead, with the method name as HKDF info, and the
    // password is only normalised.
    auto derived_salt = HKDFSHA256(salt, AsBytes(lower_email), AsBytes(kMUKAlgPBES2g), 32);
    if (!derived_salt) return derived_salt;
    derived = PBKDF2SHA256(AsBytes(NormalizePassword(password)), *derived_salt, iterations, 32);
  }
  if (!derived) return derived;
  // Both sides are 32 bytes, as Xor requires.
  return Xor(*derived, *hkdf);
}

Result<SecretBytes> ComputeMUKForKeySet(std::string_view alg, std::string_view p2s,
                                        std::uint32_t p2c, std::string_view email,
                                        std::string_view password, const SecretKey& secret_key) {
  // The decoded bytes need an owner here, since ComputeMUK takes the salt as a view.
  Bytes salt = base64::RawURLDecode(p2s).value_or(Bytes{});
  return ComputeMUK(alg, email, password, secret_key, salt, p2c);
}

}  // namespace lmr::crypto
