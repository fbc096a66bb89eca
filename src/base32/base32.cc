/*
 * Converts between bytes and base32 text by moving bits through a 64-bit accumulator, eight per
 * byte and five per character. Decoding reports the offset of the first bad character.
 */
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

Result<Bytes> StdDecode(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  Bytes out;
  out.reserve(end * 5 / 8);
  std::uint64_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= '2' && c <= '7') {
      v = c - '2' + 26;
    } else {
      return Fail("illegal base32 data at input byte " + std::to_string(i));
    }
    acc = (acc << 5) | static_cast<std::uint64_t>(v);
    bits += 5;
    if (bits >= 8) {
      // The cast keeps the low eight bits, dropping those already written.
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  // A group of 8 characters holds 5 bytes; 1, 3 and 6 leftover characters cannot occur.
  std::size_t rest = end % 8;
  if (rest == 1 || rest == 3 || rest == 6) {
    return Fail("illegal base32 data at input byte " + std::to_string(end));
  }
  return out;
}

}  // namespace lmr::base32
