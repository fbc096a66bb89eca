// The one-block SHA-256 calls are deprecated in OpenSSL 3 but remain its fastest way to run
// the PBKDF2 inner loop.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/kdf.h"


#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <cstring>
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
  if (iterations < 1) return Fail("invalid PBKDF2 iteration count 0");
  if (iterations > kMaxPBKDF2Iterations) {
    return Fail("refusing PBKDF2 iteration count " + std::to_string(iterations) +
                ": more than " + std::to_string(kMaxPBKDF2Iterations));
  }
  // HMAC's inner and outer pad states are hashed once and copied for every iteration, so each
  // iteration costs two SHA-256 blocks and no allocation. The generic EVP path re-creates its
  // contexts on every iteration and made sign-in about three times slower.
  std::uint8_t key[SHA256_CBLOCK] = {0};
  if (password.size() > sizeof key) {
    SHA256(password.data(), password.size(), key);
  } else if (!password.empty()) {
    std::memcpy(key, password.data(), password.size());
  }
  std::uint8_t pad[SHA256_CBLOCK];
  SHA256_CTX inner, outer, ctx;
  for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, sizeof pad);
  for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, sizeof pad);

  SecretBytes out(size);
  std::uint8_t u[SHA256_DIGEST_LENGTH];
  std::uint8_t block[SHA256_DIGEST_LENGTH];
  std::uint32_t index = 1;
  for (std::size_t done = 0; done < size; ++index) {
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24),
                                     static_cast<std::uint8_t>(index >> 16),
                                     static_cast<std::uint8_t>(index >> 8),
                                     static_cast<std::uint8_t>(index)};
    ctx = inner;
    if (!salt.empty()) SHA256_Update(&ctx, salt.data(), salt.size());
    SHA256_Update(&ctx, counter, sizeof counter);
    SHA256_Final(u, &ctx);
    ctx = outer;
    SHA256_Update(&ctx, u, sizeof u);
    SHA256_Final(u, &ctx);
    std::memcpy(block, u, sizeof u);
    for (std::uint32_t i = 1; i < iterations; ++i) {
      ctx = inner;
      SHA256_Update(&ctx, u, sizeof u);
      SHA256_Final(u, &ctx);
      ctx = outer;
      SHA256_Update(&ctx, u, sizeof u);
      SHA256_Final(u, &ctx);
      for (std::size_t j = 0; j < sizeof u; ++j) block[j] ^= u[j];
    }
    const std::size_t take = std::min(sizeof block, size - done);
    std::memcpy(out.data() + done, block, take);
    done += take;
  }
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return out;
}

SecretBytes Xor(ByteView a, ByteView b) {
  SecretBytes out(a.size());
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

}  // namespace lmr::crypto
