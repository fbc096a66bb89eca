/*
 * Keeps numbers in OpenSSL BIGNUMs and converts them to and from bytes and hexadecimal text. The
 * other constructors run the default one first, so each starts from an allocated zero and a failed
 * allocation throws. The two BigIntFrom functions fill such a zero through get(), which lends the
 * pointer while the Int stays its owner.
 */
#include "big/big.h"

#include <openssl/crypto.h>

#include <cctype>
#include <new>

namespace lmr::big {
namespace {
BIGNUM* NewOrThrow() {
  BIGNUM* p = BN_new();
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

Int::Int() : bn_(NewOrThrow()) {}

Int::Int(unsigned long value) : Int() { BN_set_word(bn_.get(), value); }

Int::Int(const Int& other) : Int() { BN_copy(bn_.get(), other.bn_.get()); }

Int& Int::operator=(const Int& other) {
  if (this != &other) {
    // A moved-from Int holds no BIGNUM, so one is allocated before the copy.
    if (!bn_) bn_.reset(NewOrThrow());
    BN_copy(bn_.get(), other.bn_.get());
  }
  return *this;
}

bool Int::IsZero() const { return BN_is_zero(bn_.get()); }

int Int::Cmp(const Int& other) const { return BN_cmp(bn_.get(), other.bn_.get()); }

Bytes Int::ToBytes() const {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn_.get())));
  BN_bn2bin(bn_.get(), out.data());
  return out;
}

Bytes Int::ToBytesPadded(std::size_t size) const {
  Bytes out(size);
  // Fails when the value needs more than `size` bytes; the result is then longer than asked: 256
  // with size 1 gives {1, 0}.
  if (BN_bn2binpad(bn_.get(), out.data(), static_cast<int>(size)) < 0) return ToBytes();
  return out;
}

std::string Int::ToHex() const {
  char* hex = BN_bn2hex(bn_.get());
  std::string out(hex);
  OPENSSL_free(hex);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // OpenSSL writes whole bytes ("0a"); the hexadecimal form has no leading zero digit.
  const std::size_t sign = out.starts_with('-') ? 1 : 0;
  // 10 arrives as "0a" and becomes "a"; a minus sign stays in front.
  const std::size_t first = out.find_first_not_of('0', sign);
  if (first == std::string::npos) return "0";
  out.erase(sign, first - sign);
  return out;
}

Int BigIntFromString(std::string_view hex) {
  std::string clean;
  clean.reserve(hex.size());
  for (char c : hex) {
    if (c != ' ') clean += c;
  }
  if (clean.starts_with("0x")) clean.erase(0, 2);
  Int out;
  if (clean.empty()) return out;
  for (char c : clean) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return out;
  }
  BIGNUM* p = out.get();
  // The call returns the number of digits read, which has to cover the whole text.
  if (BN_hex2bn(&p, clean.c_str()) != static_cast<int>(clean.size())) BN_zero(out.get());
  return out;
}

Int BigIntFromBytes(const std::uint8_t* data, std::size_t size) {
  Int out;
  BN_bin2bn(data, static_cast<int>(size), out.get());
  return out;
}

}  // namespace lmr::big
