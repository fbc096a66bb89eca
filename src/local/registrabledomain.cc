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

}  // namespace lmr::local
