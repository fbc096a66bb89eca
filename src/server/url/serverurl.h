// Rewriting a stored sign-in address when the service reports that the account has moved.
#pragma once

#include <string>
#include <string_view>

namespace lmr::url {

// The address with the first label of its host replaced by `newDomain`, lower-cased, port kept.
// An empty `newDomain` answers the address unchanged; an address that does not parse comes
// back lower-cased. Never fails.
std::string TransformServerURLWithNewDomain(std::string_view address, std::string_view newDomain);

// The address, lower-cased, with its host (and port) replaced by `newHost` ("host" or
// "host:port"). A `newHost` that is empty or not a plain host answers the address unchanged.
// Never fails.
std::string TransformServerURLWithNewHost(std::string_view address, std::string_view newHost);

}  // namespace lmr::url
