// The registrable domain of a host name by the Public Suffix List.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lmr::local {

// The longest public suffix of `host` plus the one label before it. The text is taken as it
// is (no parsing of scheme, port or path), so "https://www.example.com" gives "example.com"
// and "www.example.com/login" gives "example.com/login". A last label no rule covers is a
// suffix by itself. None when `host` is itself a public suffix or the label before the suffix
// is missing.
std::optional<std::string> RegistrableDomain(std::string_view host);

}  // namespace lmr::local
