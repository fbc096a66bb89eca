/*
 * Computes SHA-256 in one OpenSSL call, writing the digest straight into the returned 32-byte
 * array.
 */
#include "crypto/sha/sha.h"

#include <openssl/evp.h>

namespace lmr::sha {

Digest256 Sha256(const std::uint8_t* data, std::size_t size) {
  Digest256 out{};
  unsigned int len = 0;
  EVP_Digest(data, size, out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

}  // namespace lmr::sha
