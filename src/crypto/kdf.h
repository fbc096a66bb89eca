// The two key-derivation functions behind the master unlock key and the SRP secret.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::crypto {

using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// HKDF with SHA-256 (RFC 5869), extract and expand, `size` bytes of output.
Result<SecretBytes> HKDFSHA256(ByteView ikm, ByteView salt, ByteView info, std::size_t size);

// The highest PBKDF2 iteration count accepted. The count arrives in answers that are not
// authenticated (the sign-in lookup), so a hostile one could keep the client busy for hours;
// real accounts use about 100000.
inline constexpr std::uint32_t kMaxPBKDF2Iterations = 10'000'000;

// PBKDF2 with HMAC-SHA256 (RFC 8018), `size` bytes of output. A count of 0 or above
// kMaxPBKDF2Iterations is refused before any work.
Result<SecretBytes> PBKDF2SHA256(ByteView password, ByteView salt, std::uint32_t iterations,
                                 std::size_t size);

// a XOR b, byte by byte; both must have the same length.
SecretBytes Xor(ByteView a, ByteView b);

}  // namespace lmr::crypto
