/*
 * Turns an otpauth URL or a bare base32 secret into a Generator that computes and checks one-time
 * codes. NewGenerator chooses between the two forms with ParseURL; a URL goes on through
 * ParseQuery, HashFromName and NumberParam, and both forms end in NewGeneratorFromSecret, which
 * refuses a secret that does not decode. The Generator keeps the secret as text, so Generate and
 * Validate decode it with CreateSecretBytes before ComputeTOTP runs the HMAC and cuts the digits
 * out of it. Failures travel back as Result errors, which Validate turns into false.
 */
#include "totp/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <map>
#include <optional>

#include "text/unicode.h"
#include "util/bytes.h"
#include "util/hex.h"
#include "util/quote.h"

namespace lmr::totp {
namespace {

// ---- URL and query reading: only as much as an otpauth URL needs ----

struct URLParts {
  // The text after the first "?", still escaped; empty when there is none.
  std::string raw_query;
};

bool IsHex(char c) { return HexValue(c) >= 0; }

Error BadEscape(std::string_view s, std::size_t at) {
  return Error("invalid URL escape " +
               Quote(s.substr(at, std::min<std::size_t>(3, s.size() - at))));
}

Status CheckEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both hex digits must lie inside s: for a closing "%4", i + 2 is already past the last
    // character.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
      return Fail(BadEscape(s, i));
    i += 2;
  }
  return {};
}

Result<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
        return Fail(BadEscape(s, i));
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Reads a URL. With `request` it must be a request URI: absolute with a scheme, or an absolute
// path; without it, relative references are accepted and a "#" fragment is cut off first.
Result<URLParts> ParseURL(std::string_view s, bool request) {
  // Read as unsigned char, so UTF-8 bytes from 0x80 up pass; as negative chars they would count as
  // below 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return Fail("invalid control character in URL");
  }
  if (!request) {
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
      if (auto st = CheckEscapes(s.substr(hash + 1)); !st) return Fail(st.error());
      s = s.substr(0, hash);
    }
  }
  // Scheme: a letter, then letters, digits, "+", "-" or ".", ended by ":".
  std::string_view rest = s;
  bool has_scheme = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      has_scheme = true;
      rest = s.substr(i + 1);
    }
    // Any other character, such as "/", ends the search, so a colon later in the path does not
    // make a scheme.
    break;
  }
  URLParts parts;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    parts.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // A bare secret of letters and digits stops here, having neither a scheme nor a leading "/";
  // this is how NewGenerator tells it from a URL.
  if (request && !has_scheme && !rest.starts_with('/')) return Fail("invalid URI for request");
  if (rest.starts_with("//") && (has_scheme || !request)) {
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find('/'));
    std::string_view host = authority.substr(
        authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    auto colon = host.rfind(':');
    // In "[::1]" the last colon has a "]" after it and belongs to the address; in "[::1]:80" it
    // starts the port.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
      std::string_view port = host.substr(colon + 1);
      for (char c : port) {
        if (c < '0' || c > '9')
          return Fail("invalid port " + Quote(host.substr(colon)) + " after host");
      }
    }
  }
  // The query was cut off above; its escapes are checked later by QueryUnescape.
  if (auto st = CheckEscapes(rest); !st) return Fail(st.error());
  return parts;
}

// The first value of each key of a query.
Result<std::map<std::string, std::string>> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.find(';') != std::string_view::npos)
      return Fail("invalid semicolon separator in query");
    if (part.empty()) continue;
    auto eq = part.find('=');
    auto key = QueryUnescape(part.substr(0, eq));
    if (!key) return Fail(key.error());
    auto value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
    if (!value) return Fail(value.error());
    values.emplace(std::move(*key), std::move(*value));  // keeps the first
  }
  return values;
}

// ---- parameters ----

Hash HashFromName(std::string_view name) {
  std::string lower = text::ToLower(name);
  if (lower == "sha256") return Hash::kSHA256;
  if (lower == "sha512") return Hash::kSHA512;
  // Any other name, "md5" for one, counts as SHA-1 and is not an error.
  return Hash::kSHA1;
}

// An unsigned 8-bit number in decimal, "0x" hexadecimal or "0" octal; anything else gives `def`.
unsigned NumberParam(const std::map<std::string, std::string>& q, const char* key, unsigned def) {
  auto it = q.find(key);
  if (it == q.end()) return def;
  std::string_view s = it->second;
  unsigned base = 10;
  // A lone "0" has size 1 and stays decimal, giving 0 and not the default. "0x" is left empty once
  // its prefix is gone and gives def.
  if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return def;
  unsigned value = 0;
  for (char c : s) {
    int digit = HexValue(c);
    if (digit < 0) return def;
    auto d = static_cast<unsigned>(digit);
    // "08" is read in octal, where 8 is no digit, so it gives def, while "010" gives 8.
    if (d >= base) return def;
    value = value * base + d;
    // Checked after each digit, so value is at most 255 when the next one is added and a long
    // number cannot wrap round.
    if (value > 255) return def;
  }
  return value;
}

// ---- the secret ----

Error Illegal(std::size_t at) {
  return Error("illegal base32 data at input byte " + std::to_string(at));
}

int Base32Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Standard padded base32 with the usual decoder's rules: line breaks are skipped, padding may
// only close the last group of 8, and error positions count from the start of the text.
Result<SecretBytes> DecodeBase32(std::string_view in) {
  std::string src;
  src.reserve(in.size());
  for (char c : in) {
    if (c != '\r' && c != '\n') src += c;
  }
  const std::size_t olen = src.size();
  SecretBytes out;
  std::size_t pos = 0;
  bool end = false;
  while (pos < olen && !end) {
    std::array<std::uint8_t, 8> dbuf{};
    std::size_t dlen = 8;
    for (std::size_t j = 0; j < 8;) {
      if (pos == olen) return Fail(Illegal(olen - j));  // missing padding
      char c = src[pos++];
      std::size_t left = olen - pos;
      // "=" counts as padding only after two characters of its group and with fewer than 8
      // characters left; elsewhere it goes on to Base32Value and is refused.
      if (c == '=' && j >= 2 && left < 8) {
        // With j characters read and this "=" taken, 7 - j more must follow: "ABCD" needs four
        // "=", so three after the first.
        if (left + j < 7) return Fail(Illegal(olen));  // not enough padding
        for (std::size_t k = 0; k < 7 - j; ++k) {
          if (left > k && src[pos + k] != '=') return Fail(Illegal(pos + k - 1));
        }
        dlen = j;
        end = true;
        // 3 or 6 characters carry 15 or 30 bits, which leave 7 or 6 bits beyond whole bytes. That
        // is more than one character's 5, so no encoder ends a group this way.
        if (dlen == 1 || dlen == 3 || dlen == 6) return Fail(Illegal(pos - 1));
        break;
      }
      int v = Base32Value(c);
      if (v < 0) return Fail(Illegal(pos - 1));
      dbuf[j++] = static_cast<std::uint8_t>(v);
    }
    std::uint64_t acc = 0;
    for (std::uint8_t v : dbuf) acc = (acc << 5) | v;
    static constexpr std::size_t kBytesFor[] = {0, 0, 1, 1, 2, 3, 3, 4, 5};
    // The first byte is bits 39 to 32 of acc, and each later one sits 8 bits lower. 2 characters
    // carry 10 bits and give 1 byte; 7 carry 35 and give 4.
    for (std::size_t i = 0; i < kBytesFor[dlen]; ++i) {
      out.push_back(static_cast<std::uint8_t>(acc >> (32 - 8 * i)));
    }
  }
  OPENSSL_cleanse(src.data(), src.size());
  return out;
}

// Trimmed, upper-cased, padded with "=" to a multiple of 8, then decoded.
Result<SecretBytes> CreateSecretBytes(std::string_view secret) {
  // Trimming has to come before padding, which goes by length: "GE " with its space would get five
  // "=" where "GE" needs six.
  std::string s = text::ToUpper(text::TrimSpace(secret));
  if (s.size() % 8 != 0) s.append(8 - s.size() % 8, '=');
  auto out = DecodeBase32(s);
  OPENSSL_cleanse(s.data(), s.size());
  return out;
}

const char* DigestName(Hash h) {
  switch (h) {
    case Hash::kSHA256:
      return "SHA256";
    case Hash::kSHA512:
      return "SHA512";
    case Hash::kSHA1:
      break;
  }
  return "SHA1";
}

Result<std::string> ComputeTOTP(const SecretBytes& key, Hash alg, unsigned digits, unsigned period,
                                std::int64_t t) {
  if (period == 0)
    return Fail("invalid one-time password period 0: the period must be at least 1 second");
  // With a period of 30, second 59 gives step 1 and second 60 begins step 2. The loop below writes
  // the counter big-endian, as HOTP hashes it.
  auto counter = static_cast<std::uint64_t>(t / static_cast<std::int64_t>(period));
  std::array<std::uint8_t, 8> msg{};
  for (int i = 7; i >= 0; --i) {
    msg[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter);
    counter >>= 8;
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
  std::size_t mac_len = 0;
  static const std::uint8_t kEmpty = 0;  // HMAC accepts an empty key, EVP wants a pointer
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, DigestName(alg), nullptr,
                key.empty() ? &kEmpty : key.data(), key.size(), msg.data(), msg.size(), mac.data(),
                mac.size(), &mac_len) == nullptr) {
    return Fail("HMAC computation failed");
  }
  // The low four bits of the last byte pick the offset, at most 15, so offset + 3 is at most 18
  // and fits even SHA-1's 20 bytes. Masking with 0x7f then keeps v below 2^31.
  std::size_t offset = mac[mac_len - 1] & 0x0f;
  std::uint32_t v = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                    (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                    (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  OPENSSL_cleanse(mac.data(), mac.size());
  // 10 digits or more exceed every possible value, which is then written whole.
  std::uint64_t mod = 1;
  // Stops once mod passes v, so 255 digits cannot overflow it: mod ends at 10^10 at the latest.
  // With 0 digits mod stays 1 and the code is "0".
  for (unsigned i = 0; i < digits && mod <= v; ++i) mod *= 10;
  std::string code = std::to_string(mod > v ? v : v % mod);
  // The remainder loses its leading zeros: 7081804 at 8 digits becomes "07081804".
  if (code.size() < digits) code.insert(0, digits - code.size(), '0');
  return code;
}

}  // namespace

Result<Generator> NewGeneratorFromSecret(std::string_view secret, Hash alg, unsigned digits,
                                         unsigned period) {
  if (period == 0)
    return Fail("invalid one-time password period 0: the period must be at least 1 second");
  // Decoded only as a check: the bytes are dropped and the text is kept, so later calls start from
  // a secret known to decode.
  if (auto bytes = CreateSecretBytes(secret); !bytes) return Fail(bytes.error());
  Generator g;
  g.alg_ = alg;
  g.digits_ = digits;
  g.period_ = period;
  g.secret_ = std::string(secret);
  return g;
}

Result<Generator> NewGeneratorFromURL(std::string_view url) {
  auto parts = ParseURL(url, false);
  if (!parts) return Fail(parts.error());
  auto query = ParseQuery(parts->raw_query);
  if (!query) return Fail(query.error());
  auto secret = query->find("secret");
  // The query holds the first value of a key, so "secret=&secret=GEZDGNBV" fails here although the
  // second one is filled.
  if (secret == query->end() || secret->second.empty())
    return Fail("No secret was set in the URL parameters");
  Hash alg = Hash::kSHA1;
  if (auto a = query->find("algorithm"); a != query->end()) alg = HashFromName(a->second);
  return NewGeneratorFromSecret(secret->second, alg, NumberParam(*query, "digits", kDefaultDigits),
                                NumberParam(*query, "period", kDefaultPeriod));
}

Result<Generator> NewGenerator(std::string_view text) {
  // The reason for a failed parse is dropped: a malformed URL is read as a secret, and the caller
  // sees a base32 error. A good one is parsed again without `request`, which cuts off the
  // fragment.
  if (ParseURL(text, true)) return NewGeneratorFromURL(text);
  std::string secret;
  for (char c : text) {
    if (c != ' ') secret += c;
  }
  return NewGeneratorFromSecret(secret, Hash::kSHA1, kDefaultDigits, kDefaultPeriod);
}

Result<std::string> Generator::Generate(std::int64_t t) const {
  auto key = CreateSecretBytes(secret_);
  if (!key) return Fail(key.error());
  return ComputeTOTP(*key, alg_, digits_, period_, t);
}

bool Generator::Validate(std::string_view code, std::int64_t t) const {
  auto key = CreateSecretBytes(secret_);
  if (!key) return false;
  const auto p = static_cast<std::int64_t>(period_);
  for (std::int64_t at : {t, t - p, t + p}) {
    auto expected = ComputeTOTP(*key, alg_, digits_, period_, at);
    // Compared as text, so "81804" does not match "081804". A failed computation counts as no
    // match.
    if (expected && *expected == code) return true;
  }
  return false;
}

}  // namespace lmr::totp
