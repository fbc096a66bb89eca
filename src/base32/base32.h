// Standard base32 (RFC 4648 section 6).
#pragma once

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::base32 {

// Upper-case, with "=" padding.
std::string StdEncode(const std::uint8_t* data, std::size_t size);

}  // namespace lmr::base32
