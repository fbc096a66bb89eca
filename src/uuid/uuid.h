// 16-byte random identifiers and their text forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::uuid {

class UUID {
 public:
  UUID() = default;
  explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  Bytes ToBytes() const { return Bytes(bytes_.begin(), bytes_.end()); }
  // 26 characters: lower-case base32 without padding. Every identifier the client makes.
  std::string Short() const;
  // 36 characters: upper-case hexadecimal in groups of 8-4-4-4-12.
  std::string Long() const;
  bool operator==(const UUID&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

// 16 bytes from the operating system's random source.
Result<UUID> New();
// The first bytes are the input (at most 16 are used), the rest zero.
UUID NewFromBytes(const std::uint8_t* data, std::size_t size);
// Exactly 26 characters, each a-z or 0-9.
bool IsValidClientUUID(std::string_view text);

}  // namespace lmr::uuid
