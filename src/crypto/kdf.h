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

// PBKDF2 with HMAC-SHA256 (RFC 8018), `size` bytes of output.
Result<SecretBytes> PBKDF2SHA256(ByteView password, ByteView salt, std::uint32_t iterations,
                                 std::size_t size);

// a XOR b, byte by byte; both must have the same length.
SecretBytes Xor(ByteView a, ByteView b);

}  // namespace lmr::crypto
