/*
 * Turns a server address into an LmrURL through libcurl's URL parser and builds the service's
 * endpoint URLs from it. New completes what a user typed and passes it to LmrURL::Parse, which
 * runs ParseParts twice: on the full text, then on the scheme, host and port it took from it.
 * Endpoint methods start again from that base text and add literal paths and escaped values.
 * Parsing problems come back as a failed Result that quotes the address.
 */
#include "server/url/url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "transport/client.h"
#include "util/quote.h"

namespace lmr::url {
namespace {

// Ties the handle to curl's own cleanup call, so the early returns in ParseParts release it too.
struct CurlUrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of a parsed URL, or nothing when the URL has no such part.
std::optional<std::string> GetPart(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(h, part, &s, flags) != CURLUE_OK || s == nullptr) return std::nullopt;
  std::string out(s);
  // curl allocated the string, so it goes back through curl_free once copied.
  curl_free(s);
  return out;
}

std::string ParseError(std::string_view text, std::string_view reason) {
  return "parse " + Quote(text) + ": " + std::string(reason);
}

// What the URL parser makes of an address, before our own checks.
struct Parts {
  std::string scheme, host, port, path;
  // Optional, so that Parse can tell an absent query or fragment from one that is present.
  std::optional<std::string> query, fragment;
};

Result<Parts> ParseParts(std::string_view text) {
  // curl reads a C string; a NUL inside would silently cut the address short.
  if (text.find('\0') != std::string_view::npos) {
    return Fail(ParseError(text, "invalid control character in URL"));
  }
  CurlUrl h(curl_url());
  if (!h) return Fail(ParseError(text, "out of memory"));
  // A string_view need not end in a NUL, which curl_url_set relies on to find the end.
  const std::string s(text);
  // Any scheme, the path exactly as written (no dot-segment removal, which would change what
  // the request MAC covers), and blanks accepted where a URL may hold them.
  CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, s.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) return Fail(ParseError(text, curl_url_strerror(rc)));
  Parts p;
  p.scheme = GetPart(h.get(), CURLUPART_SCHEME).value_or("");
  p.host = GetPart(h.get(), CURLUPART_HOST).value_or("");
  p.port = GetPart(h.get(), CURLUPART_PORT).value_or("");
  // "/" stands for "no path" from here on; Text leaves exactly that value out.
  p.path = GetPart(h.get(), CURLUPART_PATH).value_or("/");
  p.query = GetPart(h.get(), CURLUPART_QUERY);
  p.fragment = GetPart(h.get(), CURLUPART_FRAGMENT);
  return p;
}

}  // namespace

// Fills scheme, host and port first, because the check below reads them back through String();
// path, query and fragment are added only once the host has passed.
Result<LmrURL> LmrURL::Parse(std::string_view text) {
  auto p = ParseParts(text);
  if (!p) return Fail(p.error());
  LmrURL u;
  u.scheme_ = std::move(p->scheme);
  u.host_ = std::move(p->host);
  u.port_ = std::move(p->port);
  // The parser decodes escapes in the host but reads a host written plainly in its own way
  // ("%30" stays "0", while "0" becomes the address "0.0.0.0"). Only a host that the base text
  // reads back unchanged is taken, so the host shown and stored is the one connected to.
  auto again = ParseParts(u.String());
  if (u.host_.find('%') != std::string::npos || !again || again->host != u.host_ ||
      again->port != u.port_) {
    return Fail(ParseError(text, curl_url_strerror(CURLUE_BAD_HOSTNAME)));
  }
  u.path_ = std::move(p->path);
  if (p->query) {
    u.query_ = std::move(*p->query);
    u.has_query_ = true;
  }
  if (p->fragment) {
    u.fragment_ = std::move(*p->fragment);
    u.has_fragment_ = true;
  }
  return u;
}

std::string LmrURL::Host() const { return port_.empty() ? host_ : host_ + ":" + port_; }

std::string LmrURL::Hostname() const {
  // The size test comes first because front() and back() need a non-empty string. "[::1]" has five
  // characters, so substr(1, 3) gives "::1".
  if (host_.size() >= 2 && host_.front() == '[' && host_.back() == ']') {
    return host_.substr(1, host_.size() - 2);
  }
  return host_;
}

// host_ keeps its IPv6 brackets, so this text can be parsed again, as Parse does with it.
std::string LmrURL::String() const { return scheme_ + "://" + Host(); }

std::string LmrURL::Shorthand() const {
  std::string host = Host();
  // Without a dot, find gives npos and the port stays in the result: "localhost:8080" comes back
  // whole, while "team.example.com:8443" gives "team".
  return host.substr(0, host.find('.'));
}

std::string LmrURL::Path() const {
  int n = 0;
  char* s = curl_easy_unescape(nullptr, path_.data(), static_cast<int>(path_.size()), &n);
  // When curl cannot decode the path, the escaped form is returned instead of an error.
  if (s == nullptr) return path_;
  // Copied by length, since a "%00" in the path decodes to a NUL that would otherwise end the
  // string early.
  std::string out(s, static_cast<std::size_t>(n));
  curl_free(s);
  return out;
}

// The flag, not the text, decides about the "?", so a present but empty query keeps it. The
// fragment is left out.
std::string LmrURL::RequestURI() const { return has_query_ ? path_ + "?" + query_ : path_; }

std::string LmrURL::Text() const {
  std::string out = String();
  if (path_ != "/") out += path_;
  if (has_query_) out += "?" + query_;
  if (has_fragment_) out += "#" + fragment_;
  return out;
}

// Path, query and fragment stay as they were. The read-back check of Parse is not repeated, so the
// caller must pass a host that would parse. Taking both by value lets New hand in the object's own
// port_.
void LmrURL::SetHost(std::string host, std::string port) {
  host_ = std::move(host);
  port_ = std::move(port);
}

// Works on the final address: the plain-HTTP check comes after any domain has been appended, so it
// judges the host that will be contacted. For "my-team:8443" the scheme goes in front, the host
// "my-team" gets the domain, and 8443 stays the port.
Result<LmrURL> New(std::string_view text) {
  std::string s(text);
  if (!(s.size() > 3 && s.starts_with("http"))) s = "https://" + s;
  auto u = LmrURL::Parse(s);
  if (!u) return u;
  // An IPv6 literal names no host under a domain; with the domain appended the address
  // would no longer parse.
  bool ip_literal = u->host_.starts_with('[');
  // Hostname() drops the brackets, so "::1" would pass for a bare name without the separate test.
  if (!ip_literal && u->Hostname().find('.') == std::string::npos) {
    // The "." is joined to the macro at compile time, so LMR_DEFAULT_DOMAIN must be a string
    // literal.
    u->SetHost(u->host_ + "." LMR_DEFAULT_DOMAIN, u->port_);
  }
  // Refused here, before a password is asked for, rather than only when the first request goes.
  if (Status st = transport::CheckPlainHttp(u->scheme_, u->host_, u->String()); !st) {
    return Fail(st.error());
  }
  return u;
}

// Adds no scheme or domain as New does, so a bare "team.example.com" gives none.
std::optional<std::string> HostnameOf(std::string_view address) {
  auto u = LmrURL::Parse(address);
  if (!u) return std::nullopt;
  return u->Hostname();
}

namespace {
// Works byte by byte: "é" in UTF-8 becomes "%C3%A9". "%" is in neither caller's safe set, so text
// that is already escaped gets escaped again ("%41" becomes "%2541").
std::string Escape(std::string_view value, std::string_view also_safe) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // As a signed char, a byte from 0x80 up could be negative and index outside kHex below.
    unsigned char c = static_cast<unsigned char>(ch);
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' ||
                also_safe.find(static_cast<char>(c)) != std::string_view::npos;
    if (safe) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // A segment of only dots would step up the path.
  if (out == "." || out == "..") out = out == "." ? "%2E" : "%2E%2E";
  return out;
}
}  // namespace

// The two sets differ in "&", "=" and "+", which have a meaning inside a query: "a+b&c" stays as
// it is in a path but becomes "a%2Bb%26c" in a query.
std::string EscapePathSegment(std::string_view value) { return Escape(value, "!$&'()*+,;=:@"); }
std::string EscapeQueryValue(std::string_view value) { return Escape(value, "!$'()*,;:@/"); }

// ---- endpoints ----

std::string LmrURL::Lookup(std::string_view email, std::string_view secretKeyFormat,
                           std::string_view secretKeyAccountID, std::string_view userUUID,
                           std::string_view deviceUUID) const {
  // The device comes before the user in the path, the reverse of the parameter order. The user
  // segment is added outside Endpoint, so it has to be escaped by hand.
  std::string out = Endpoint("/api/v2/auth/", email, "/", secretKeyFormat, "/", secretKeyAccountID,
                             "/", deviceUUID);
  if (!userUUID.empty()) out.append("/").append(EscapePathSegment(userUUID));
  return out;
}

std::string LmrURL::Device() const { return Endpoint("/api/v1/device"); }
std::string LmrURL::Reauthorize(std::string_view deviceUUID) const {
  return Endpoint("/api/v1/device/", deviceUUID, "/reauthorize");
}
std::string LmrURL::Auth() const { return Endpoint("/api/v1/auth"); }
std::string LmrURL::Verify() const { return Endpoint("/api/v2/auth/verify"); }
std::string LmrURL::MFA() const { return Endpoint("/api/v1/auth/mfa"); }
std::string LmrURL::Duo() const { return Endpoint("/api/v1/auth/duo"); }
std::string LmrURL::CheckDuo() const { return Endpoint("/api/v1/auth/duo/check"); }
std::string LmrURL::Signout() const { return Endpoint("/api/v1/session/signout"); }

std::string LmrURL::AccountInfo(std::string_view attrs) const {
  if (attrs.empty()) return Endpoint("/api/v1/account");
  // The "?" in the literal switches Endpoint to query escaping for what follows: "a,b" stays,
  // "a&b" becomes "a%26b".
  return Endpoint("/api/v1/account?attrs=", attrs);
}
std::string LmrURL::AccountOverview() const { return Endpoint("/api/v1/overview"); }
std::string LmrURL::KeySets() const { return Endpoint("/api/v1/account/keysets"); }
std::string LmrURL::Templates(std::int64_t version) const {
  // to_string yields a std::string, which Endpoint appends unescaped like a literal. That suits
  // digits and a minus sign; caller text must be passed as a string_view to be escaped.
  return Endpoint("/api/v1/templates/", std::to_string(version));
}

std::string LmrURL::GetVaults() const { return Endpoint("/api/v1/vaults"); }
std::string LmrURL::GetVault(std::string_view vaultUUID, std::string_view attrs) const {
  if (attrs.empty()) return Endpoint("/api/v2/vault/", vaultUUID);
  return Endpoint("/api/v2/vault/", vaultUUID, "?attrs=", attrs);
}
std::string LmrURL::PostVault() const { return Endpoint("/api/v1/vault"); }
// The API version belongs to each endpoint: vaults are read under v2 but deleted under v1, so the
// prefixes cannot be merged.
std::string LmrURL::DeleteVault(std::string_view vaultUUID) const {
  return Endpoint("/api/v1/vault/", vaultUUID);
}
std::string LmrURL::EmptyTrash(std::string_view vaultUUID, std::int64_t contentVersion) const {
  return Endpoint("/api/v1/vault/", vaultUUID, "/", std::to_string(contentVersion), "/trash");
}
std::string LmrURL::Overviews(std::string_view vaultUUID) const {
  return Endpoint("/api/v1/vault/", vaultUUID, "/items/overviews");
}
std::string LmrURL::Item(std::string_view vaultUUID, std::string_view itemUUID) const {
  return Endpoint("/api/v1/vault/", vaultUUID, "/item/", itemUUID);
}
std::string LmrURL::UpdateVaultItems(std::string_view vaultUUID,
                                     std::int64_t contentVersion) const {
  return Endpoint("/api/v2/vault/", vaultUUID, "/", std::to_string(contentVersion), "/items");
}

std::string LmrURL::Upload() const { return Endpoint("/api/v2/file"); }
std::string LmrURL::DownloadV1(std::string_view documentID) const {
  return Endpoint("/api/v1/file/", documentID);
}
std::string LmrURL::DownloadV2(std::string_view vaultUUID, std::string_view itemUUID,
                               std::string_view documentID) const {
  // Each value fills one segment, and a "/" inside it becomes "%2F". An empty value leaves two
  // slashes in a row.
  return Endpoint("/api/v2/file/", vaultUUID, "/", itemUUID, "/", documentID);
}

std::string LmrURL::User(std::string_view userUUID, std::string_view attrs) const {
  if (attrs.empty()) return Endpoint("/api/v1/user/", userUUID);
  return Endpoint("/api/v1/user/", userUUID, "?attrs=", attrs);
}
std::string LmrURL::Users(std::string_view state, std::string_view type,
                          std::string_view email) const {
  return Endpoint("/api/v1/users?state=", state, "&type=", type, "&email=", email);
}
std::string LmrURL::Suspend(std::string_view userUUID) const {
  return Endpoint("/api/v1/people/suspend/", userUUID);
}
std::string LmrURL::Reactivate(std::string_view userUUID) const {
  return Endpoint("/api/v1/people/reactivate/", userUUID);
}
std::string LmrURL::Person(std::string_view userUUID) const {
  return Endpoint("/api/v1/people/", userUUID);
}
std::string LmrURL::ChangeName() const { return Endpoint("/api/v1/person/name"); }
std::string LmrURL::EnableTravelPeople() const { return Endpoint("/api/v1/people/enabletravel"); }
std::string LmrURL::DisableTravelPeople() const { return Endpoint("/api/v1/people/disabletravel"); }

std::string LmrURL::Group(std::string_view groupUUID, std::string_view groupAttr) const {
  // Unlike User and GetVault, this writes "?attrs=" even when groupAttr is empty.
  return Endpoint("/api/v1/group/", groupUUID, "?attrs=", groupAttr);
}
std::string LmrURL::CreateGroup() const { return Endpoint("/api/v1/group"); }
std::string LmrURL::DeleteGroup(std::string_view groupUUID) const {
  return Endpoint("/api/v1/group/", groupUUID);
}
std::string LmrURL::UpdateGroupAttributes(std::string_view groupUUID) const {
  return Endpoint("/api/v1/group/", groupUUID, "/attrs");
}
std::string LmrURL::UpdateGroupPermissions(std::string_view groupUUID) const {
  return Endpoint("/api/v1/group/", groupUUID, "/permissions");
}
std::string LmrURL::AddMemberToGroup(std::string_view groupUUID) const {
  return Endpoint("/api/v1/group/", groupUUID, "/membership");
}
std::string LmrURL::RemoveMemberFromGroup(std::string_view groupUUID,
                                          std::string_view userUUID) const {
  // Removal names the person in the path, whereas AddMemberToGroup's URL names only the group; the
  // vault access pair below follows the same pattern.
  return Endpoint("/api/v1/group/", groupUUID, "/person/", userUUID);
}

std::string LmrURL::AddUserVaultAccess(std::string_view vaultUUID) const {
  return Endpoint("/api/v1/vault/", vaultUUID, "/vaultaccess");
}
std::string LmrURL::RemoveUserVaultAccess(std::string_view vaultUUID,
                                          std::string_view userUUID) const {
  return Endpoint("/api/v1/vault/", vaultUUID, "/person/", userUUID);
}

std::string LmrURL::Transfer() const { return Endpoint("/api/v1/provision/user"); }
std::string LmrURL::StartTransfer(std::string_view userUUID) const {
  return Endpoint("/api/v1/provision/user/", userUUID, "/start");
}
std::string LmrURL::UserTransferableKeys(std::string_view userUUID) const {
  return Endpoint("/api/v1/provision/user/", userUUID, "/keys");
}
std::string LmrURL::CompleteUserTransfer(std::string_view userUUID) const {
  return Endpoint("/api/v1/provision/user/", userUUID, "/complete");
}
std::string LmrURL::GetTransferPersonalVault(std::string_view userUUID) const {
  return Endpoint("/api/v1/provision/user/", userUUID, "/personalvault");
}
// "accept" stands where the sibling endpoints have the user's UUID, so this URL names no user.
std::string LmrURL::AcceptUserTransfer() const { return Endpoint("/api/v1/provision/user/accept"); }

std::string LmrURL::Events(std::int64_t eventID, std::string_view direction) const {
  // The id is written in decimal and direction is one escaped segment: 42 and "a/b" end in
  // "/42/a%2Fb".
  return Endpoint("/api/v1/auditevents/", std::to_string(eventID), "/", direction);
}

}  // namespace lmr::url
