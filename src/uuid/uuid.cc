/*
 * Turns 16 bytes into two text forms, and makes such values from OpenSSL's random generator or
 * from a caller's bytes. The short form drops base32's padding and lowers its letters, and the
 * validity test accepts just that shape, so the long form fails it by length and by its hyphens.
 */
#include "uuid/uuid.h"

#include <openssl/rand.h>

#include <algorithm>

#include "base32/base32.h"

namespace lmr::uuid {

std::string UUID::Short() const {
  // 16 bytes are 128 bits, so 5 bits a character gives 26 characters, which base32 pads with six
  // '='.
  std::string s = base32::StdEncode(bytes_.data(), bytes_.size());
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string UUID::Long() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes_[i] >> 4];
    out += kHex[bytes_[i] & 15];
  }
  return out;
}

Result<UUID> New() {
  std::array<std::uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    return Fail("the random source failed");
  }
  return UUID(b);
}

UUID NewFromBytes(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 16> b{};
  std::copy_n(data, std::min<std::size_t>(size, 16), b.begin());
  return UUID(b);
}

bool IsValidClientUUID(std::string_view text) {
  if (text.size() != 26) return false;
  // Any byte of a multi-byte character is outside the range, so a byte test decides.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace lmr::uuid
