#include "local/registrabledomain.h"

#include <libpsl.h>

namespace lmr::local {

namespace {

// The newer of the list built into libpsl and the one the system's publicsuffix package
// installs, loaded once.
const psl_ctx_t* List() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

std::optional<std::string> RegistrableDomain(std::string_view host) {
  const psl_ctx_t* list = List();
  // An embedded NUL would cut the text short for libpsl and match a different host.
  if (list == nullptr || host.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(host);
  const char* domain = psl_registrable_domain(list, text.c_str());
  if (domain == nullptr) return std::nullopt;
  std::string out(domain);
  // libpsl tolerates empty labels around the result; a domain needs both of its labels.
  if (out.empty() || out.front() == '.' || out.back() == '.') return std::nullopt;
  return out;
}

std::string_view HostOfURL(std::string_view url) {
  std::string_view rest = url;
  // A scheme ends at the first "://" that comes before any path, query or fragment.
  if (std::size_t scheme = rest.find("://");
      scheme != std::string_view::npos && rest.find_first_of("/?#") == scheme + 1) {
    rest.remove_prefix(scheme + 3);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A port follows the last colon; a bracketed IPv6 address has colons of its own.
  if (std::size_t colon = rest.rfind(':');
      colon != std::string_view::npos && rest.find(']') == std::string_view::npos) {
    rest = rest.substr(0, colon);
  }
  return rest;
}

std::optional<std::string> RegistrableDomainOfURL(std::string_view url) {
  return RegistrableDomain(HostOfURL(url));
}

}  // namespace lmr::local
