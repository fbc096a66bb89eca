#include "base32/base32.h"

namespace lmr::base32 {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}

std::string StdEncode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 4) / 5 * 8);
  std::uint64_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    acc = (acc << 8) | data[i];
    bits += 8;
    // Used bits are never cleared from acc; the mask drops them here, and later shifts push them
    // out.
    while (bits >= 5) {
      out += kAlphabet[(acc >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Fills the last character with zero bits: byte 0x66 gives 01100 ("M"), then 110 becomes 11000
  // ("Y"), hence "MY======".
  if (bits > 0) out += kAlphabet[(acc << (5 - bits)) & 31];
  while (out.size() % 8 != 0) out += '=';
  return out;
}

}  // namespace lmr::base32
