#pragma once

#include <cstdint>
#include <string_view>

namespace lmr::command {

// The event ID as typed: a signed decimal 64-bit number with an optional sign; anything else,
// out-of-range numbers included, is 0.
std::int64_t ParseEventID(std::string_view text);

}  // namespace lmr::command
