/*
 * Derives a MAC key from the session key, builds one canonical text from a request and turns the
 * two into a header value. RequestMACHeader calls ComputeRequestMAC, which gets its key from
 * GenerateSessionMACKey and its text from GenerateMACMessage, and both HMAC steps go through one
 * helper. No state is kept between calls, so the MAC key is derived anew each time. A failure at
 * any step is passed up unchanged as the Result's error.
 */
#include "transport/mac.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base64/base64.h"
#include "util/hex.h"

namespace lmr::transport {
namespace {

constexpr std::string_view kMACKeyLabel = LMR_MAC_KEY_LABEL;
// A label of another length stops the build here instead of silently yielding a different MAC key.
static_assert(kMACKeyLabel.size() == 56, "the MAC key label is 56 characters");

Result<std::array<std::uint8_t, 32>> HmacSha256(std::span<const std::uint8_t> key,
                                                std::string_view data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  // Success needs both a non-null return and a full 32-byte length, so a caller never sees a
  // partly filled array.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
           &len) == nullptr ||
      len != out.size()) {
    return Fail("HMAC-SHA256 failed");
  }
  return out;
}

// Turns each %XX into one byte and copies the rest as it is, "+" included. For "a%2Fb" the digits
// give 2 * 16 + 15 = 47, which is "/".
Result<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the text before they are read: in "cut%4" the "%" is at 3, and 3
    // + 2 reaches the size of 5, so it fails.
    if (i + 2 >= s.size()) {
      return Fail("invalid URL escape \"" + std::string(s.substr(i)) + "\"");
    }
    int hi = HexValue(s[i + 1]);
    int lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return Fail("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

struct UrlParts {
  std::string host;   // without port, lower-cased
  std::string path;   // decoded
  std::string query;  // raw
};

// Reads an endpoint URL the way the sign-in address is read: a text that does not start with
// "http" gets "https://", and a host name without a dot gets the default account domain.
Result<UrlParts> SplitUrl(std::string_view url) {
  std::string text(url);
  if (!(text.size() > 3 && text.starts_with("http"))) text = "https://" + text;
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return Fail("parse \"" + text + "\": missing host");
  std::string_view rest = std::string_view(text).substr(scheme_end + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the path
  // or query.
  std::size_t frag = rest.find('#');
  if (frag != std::string_view::npos) rest = rest.substr(0, frag);
  std::size_t auth_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view after = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  UrlParts parts;
  parts.host = std::string(authority.substr(0, authority.find(':')));
  std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!parts.host.empty() && parts.host.find('.') == std::string::npos) {
    parts.host += std::string(".") + LMR_DEFAULT_DOMAIN;
  }
  // The split comes before the decoding, so an escaped "?" stays in the path: "/a%3Fb?x" gives the
  // path "/a?b" and the query "x".
  std::size_t q = after.find('?');
  std::string_view raw_path = after.substr(0, q);
  if (q != std::string_view::npos) parts.query = std::string(after.substr(q + 1));
  auto path = PercentDecode(raw_path);
  if (!path) return Fail(path.error());
  parts.path = std::move(*path);
  return parts;
}

}  // namespace

Result<SecretBytes> GenerateSessionMACKey(std::span<const std::uint8_t> session_key) {
  auto mac = HmacSha256(session_key, kMACKeyLabel);
  if (!mac) return Fail(mac.error());
  SecretBytes key(mac->begin(), mac->end());
  // The plain array does not wipe itself as SecretBytes does, so it is cleared by hand, once the
  // key has been copied out.
  OPENSSL_cleanse(mac->data(), mac->size());
  return key;
}

Result<std::string> GenerateMACMessage(std::string_view method, std::string_view url,
                                       std::string_view session_id, std::string_view request_id) {
  auto parts = SplitUrl(url);
  if (!parts) return Fail(parts.error());
  std::string upper(method);
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a plain char may hold.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string msg;
  msg.append(session_id).append("|").append(upper).append("|").append(parts->host);
  msg.append(parts->path).append("?").append(parts->query).append("|v1|").append(request_id);
  return msg;
}

Result<std::string> ComputeRequestMAC(std::span<const std::uint8_t> session_key,
                                      std::string_view method, std::string_view url,
                                      std::string_view session_id, std::string_view request_id) {
  auto key = GenerateSessionMACKey(session_key);
  if (!key) return Fail(key.error());
  auto msg = GenerateMACMessage(method, url, session_id, request_id);
  if (!msg) return Fail(msg.error());
  auto mac = HmacSha256(*key, *msg);
  if (!mac) return Fail(mac.error());
  // Twelve bytes are a multiple of three, so they encode to exactly 16 characters.
  return base64::RawURLEncode(mac->data(), 12);
}

Result<std::string> RequestMACHeader(std::span<const std::uint8_t> session_key,
                                     std::string_view method, std::string_view url,
                                     std::string_view session_id, std::uint64_t request_id) {
  // The same decimal text goes into the MAC message and the header, so the id read from the header
  // reproduces the message.
  std::string id = std::to_string(request_id);
  auto mac = ComputeRequestMAC(session_key, method, url, session_id, id);
  if (!mac) return Fail(mac.error());
  return "v1|" + id + "|" + *mac;
}

}  // namespace lmr::transport
