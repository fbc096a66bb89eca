/*
 * Fills the buffer through OpenSSL's RAND_bytes; a size of 0 returns an empty buffer without a
 * call.
 */
#include "crypto/random.h"

#include <openssl/rand.h>

namespace lmr::crypto {

Result<SecretBytes> RandomBytes(std::size_t size) {
  SecretBytes out(size);
  if (size > 0 && RAND_bytes(out.data(), static_cast<int>(size)) != 1) {
    return Fail("the random source failed");
  }
  return out;
}

}  // namespace lmr::crypto
