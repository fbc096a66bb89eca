#include "crypto/kdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

namespace lmr::crypto {
namespace {

// OSSL_PARAM wants a mutable pointer even for input; it never writes through it. A non-null
// pointer is passed for empty values so that they count as present.
void* ParamData(ByteView v) {
  static const std::uint8_t kEmpty = 0;
  return const_cast<std::uint8_t*>(v.empty() ? &kEmpty : v.data());
}

}  // namespace

Result<SecretBytes> HKDFSHA256(ByteView ikm, ByteView salt, ByteView info, std::size_t size) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        &EVP_KDF_free);
  if (!kdf) return Fail("HKDF is not available");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                &EVP_KDF_CTX_free);
  if (!ctx) return Fail("HKDF is not available");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ParamData(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ParamData(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ParamData(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  SecretBytes out(size);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return Fail("HKDF derivation failed");
  }
  return out;
}

Result<SecretBytes> PBKDF2SHA256(ByteView password, ByteView salt, std::uint32_t iterations,
                                 std::size_t size) {
  if (iterations < 1 || iterations > INT_MAX) {
    return Fail("invalid PBKDF2 iteration count " + std::to_string(iterations));
  }
  SecretBytes out(size);
  static const char kEmpty = 0;
  const char* pass = password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()),
                        static_cast<const unsigned char*>(ParamData(salt)),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    return Fail("PBKDF2 derivation failed");
  }
  return out;
}

SecretBytes Xor(ByteView a, ByteView b) {
  SecretBytes out(a.size());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

}  // namespace lmr::crypto
