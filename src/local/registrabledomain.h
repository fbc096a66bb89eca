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

// The host name inside a stored URL: without a scheme ("https://"), user information, port,
// path, query or fragment. Text without any of these is returned as it is.
std::string_view HostOfURL(std::string_view url);

// The registrable domain of the host a stored URL names, so that "https://github.com",
// "github.com:443" and "www.github.com/login" all give "github.com".
std::optional<std::string> RegistrableDomainOfURL(std::string_view url);

}  // namespace lmr::local
