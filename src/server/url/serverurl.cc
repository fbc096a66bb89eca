#include "server/url/serverurl.h"

#include <algorithm>

#include "server/url/url.h"
#include "text/unicode.h"

namespace lmr::url {
namespace {

// A host can be written in a URL exactly as given: nothing in it would need escaping (RFC 3986
// reg-name or IP literal, with an optional port). A blank, "/", "%", "@" and the like fail.
bool ValidateNewHost(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:[]").find(ch) != std::string_view::npos;
  });
}

}  // namespace

std::string TransformServerURLWithNewDomain(std::string_view address, std::string_view newDomain) {
  if (newDomain.empty()) return std::string(address);
  std::string lower = text::ToLower(address);
  auto u = LmrURL::Parse(lower);
  if (!u) return lower;
  std::string host = u->Hostname();
  std::size_t dot = host.find('.');
  std::string rest = dot == std::string::npos ? "" : host.substr(dot);
  u->SetHost(std::string(newDomain) + rest, u->Port());
  return u->Text();
}

std::string TransformServerURLWithNewHost(std::string_view address, std::string_view newHost) {
  if (newHost.empty() || !ValidateNewHost(newHost)) return std::string(address);
  std::string lower = text::ToLower(address);
  auto u = LmrURL::Parse(lower);
  if (!u) return lower;
  auto target = LmrURL::Parse("https://" + std::string(newHost));
  if (!target) return lower;
  // The old port belongs to the old host; only a port given with the new host is kept.
  std::string host = target->Host();
  if (!target->Port().empty()) host.resize(host.size() - target->Port().size() - 1);
  u->SetHost(host, target->Port());
  return u->Text();
}

}  // namespace lmr::url
