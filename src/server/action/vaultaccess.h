// Granting a user a vault: the rights of a grant the client makes.
#pragma once

#include <cstdint>

namespace lmr::action {

// Rights of a grant the client makes: bits 0 to 30.
inline constexpr std::uint64_t kGrantACL = 0x7fffffff;

}  // namespace lmr::action
