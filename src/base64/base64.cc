#include "base64/base64.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lmr::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int, 256> MakeReverse() {
  std::array<int, 256> r{};
  for (int& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = i;
  return r;
}
constexpr std::array<int, 256> kReverse = MakeReverse();

// The 24 bits a group of four characters makes, one table per position with each character's
// six bits already in place; a character outside the alphabet sets bit 24, so one test per
// group finds it.
constexpr std::uint32_t kNotInAlphabet = 1u << 24;
constexpr std::array<std::uint32_t, 256> MakeShifted(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kReverse[c] < 0 ? kNotInAlphabet : static_cast<std::uint32_t>(kReverse[c]) << shift;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kAt0 = MakeShifted(18), kAt1 = MakeShifted(12),
                                          kAt2 = MakeShifted(6), kAt3 = MakeShifted(0);

std::string Encode(const std::uint8_t* p, std::size_t n, bool pad) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = n - i; rest > 0) {
    std::uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

#if defined(__x86_64__)
// Sixteen alphabet characters at a time into twelve bytes (SSSE3, which every x86-64 processor
// of the last fifteen years has). Stops at the first block holding anything else, "=" included,
// and leaves it to the byte-wise loops; each store writes sixteen bytes, so it also stops where
// fewer than sixteen are left in `out`. Returns the characters read.
__attribute__((target("ssse3"))) std::size_t DecodeBlocks(const unsigned char* s,
                                                           std::size_t n, std::uint8_t* out,
                                                           std::size_t room) {
  const auto in_range = [](__m128i v, char lo, char hi) {
    // Signed comparisons: bytes from 0x80 up read as negative and fall outside every range.
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  std::size_t i = 0, o = 0;
  for (; i + 16 <= n && o + 16 <= room; i += 16, o += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i upper = in_range(v, 'A', 'Z'), lower = in_range(v, 'a', 'z');
    const __m128i digit = in_range(v, '0', '9');
    const __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const __m128i valid =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, dash)), under);
    if (_mm_movemask_epi8(valid) != 0xFFFF) break;
    // Each class moves by its own distance to its six-bit value: A-Z to 0-25, a-z to 26-51,
    // 0-9 to 52-61, "-" to 62, "_" to 63.
    const __m128i shift = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-65)), _mm_and_si128(lower, _mm_set1_epi8(-71))),
        _mm_or_si128(_mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8(4)),
                                  _mm_and_si128(dash, _mm_set1_epi8(17))),
                     _mm_and_si128(under, _mm_set1_epi8(-32))));
    const __m128i sextets = _mm_add_epi8(v, shift);
    // Pairs of six bits into twelve, pairs of those into 24, then the three bytes of each group
    // in order.
    const __m128i twelve = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(twelve, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), bytes);
  }
  return i;
}
#endif

std::unexpected<Error> Illegal(std::size_t at) {
  return Fail("illegal base64 data at input byte " + std::to_string(at));
}

// Decodes base64url; with `padded` the text must carry its "=" padding, without it no "=" may
// appear at all. `implied_pads` "=" are read as if they followed the text, so unpadded text is
// decoded in place rather than copied to add them.
template <class Out>
Status DecodeInto(std::string_view text, bool padded, std::size_t implied_pads, Out& out) {
  const std::size_t total = text.size() + implied_pads;
  out.resize(total / 4 * 3 + 3);
  std::uint8_t* o = out.data();
  std::uint32_t acc = 0;
  int have = 0;
  std::size_t i = 0;
  // Whole groups of four alphabet characters, the bulk of any sealed value, three bytes at a
  // time; the first group holding anything else ("=" too) is left to the careful loop below.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) {
    i = DecodeBlocks(s, text.size(), o, out.size());
    o += i / 4 * 3;
  }
#endif
  for (; i + 4 <= text.size(); i += 4) {
    std::uint32_t v = kAt0[s[i]] | kAt1[s[i + 1]] | kAt2[s[i + 2]] | kAt3[s[i + 3]];
    if (v & kNotInAlphabet) break;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
  }
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') break;
    int v = kReverse[c];
    if (v < 0) return Illegal(i);
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++have == 4) {
      *o++ = static_cast<std::uint8_t>(acc >> 16);
      *o++ = static_cast<std::uint8_t>(acc >> 8);
      *o++ = static_cast<std::uint8_t>(acc);
      acc = 0;
      have = 0;
    }
  }
  if (have == 1) return Illegal(i - 1);
  if (i < total) {  // padding, written or implied
    if (!padded) return Illegal(i);
    std::size_t needed = have == 0 ? 0 : static_cast<std::size_t>(4 - have);
    std::size_t pads = total - i;
    if (needed == 0 || pads != needed) return Illegal(i);
    for (std::size_t j = i; j < text.size(); ++j) {
      if (text[j] != '=') return Illegal(j);
    }
  } else if (padded && have != 0) {
    return Illegal(total);
  }
  if (have == 2) {
    *o++ = static_cast<std::uint8_t>(acc >> 4);
  } else if (have == 3) {
    *o++ = static_cast<std::uint8_t>(acc >> 10);
    *o++ = static_cast<std::uint8_t>(acc >> 2);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return {};
}

Result<Bytes> Decode(std::string_view text, bool padded, std::size_t implied_pads = 0) {
  Bytes out;
  if (Status st = DecodeInto(text, padded, implied_pads, out); !st) {
    return Fail(st.error());
  }
  return out;
}

}  // namespace

std::string RawURLEncode(const std::uint8_t* data, std::size_t size) {
  return Encode(data, size, false);
}

std::string URLEncode(const std::uint8_t* data, std::size_t size) {
  return Encode(data, size, true);
}

Result<Bytes> RawURLDecode(std::string_view text) {
  return Decode(text, true, (4 - text.size() % 4) % 4);
}

Status RawURLDecodeInto(std::string_view text, SecretBytes& out) {
  return DecodeInto(text, true, (4 - text.size() % 4) % 4, out);
}

Result<Bytes> RawURLDecodeStrict(std::string_view text) { return Decode(text, false); }

Result<Bytes> URLDecode(std::string_view text) { return Decode(text, true); }

}  // namespace lmr::base64
