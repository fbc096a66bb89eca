// Arbitrary-precision unsigned integers on OpenSSL's BIGNUM.
#pragma once

#include <openssl/bn.h>

#include <memory>
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace lmr::big {

// Owns one BIGNUM; cleared when destroyed since SRP secrets live in these.
class Int {
 public:
  Int();
  explicit Int(unsigned long value);
  Int(const Int& other);
  Int& operator=(const Int& other);
  Int(Int&&) noexcept = default;
  Int& operator=(Int&&) noexcept = default;

  BIGNUM* get() { return bn_.get(); }
  const BIGNUM* get() const { return bn_.get(); }

  bool IsZero() const;
  int Cmp(const Int& other) const;
  bool operator==(const Int& other) const { return Cmp(other) == 0; }
  // Big-endian bytes without leading zeros (empty for 0).
  Bytes ToBytes() const;
  // Big-endian bytes left-padded with zeros to `size`.
  Bytes ToBytesPadded(std::size_t size) const;
  // Lower-case hexadecimal without leading zeros ("0" for 0).
  std::string ToHex() const;

 private:
  struct Free {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
  };
  std::unique_ptr<BIGNUM, Free> bn_;
};

// Hexadecimal text, blanks removed and a leading "0x" dropped; text that is not hexadecimal
// gives 0, which callers that need a valid number reject.
Int BigIntFromString(std::string_view hex);
// Unsigned big-endian bytes.
Int BigIntFromBytes(const std::uint8_t* data, std::size_t size);
template <class Container>
Int BigIntFromBytes(const Container& c) {
  return BigIntFromBytes(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
}

}  // namespace lmr::big
