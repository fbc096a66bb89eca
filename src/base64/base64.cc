#include "base64/base64.h"

#include <array>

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
    return std::unexpected(st.error());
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
