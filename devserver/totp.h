// Time-based one-time passwords (RFC 6238, HMAC-SHA1, 30-second steps) for the simulated
// second factor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmr::devserver {

// The code for a base32 secret at a Unix time; empty when the secret does not decode.
std::string TOTPCode(std::string_view base32_secret, std::int64_t unix_time, int digits);
// True when `code` is the current code or that of the step before or after, allowing for
// clocks that differ a little.
bool CheckTOTP(std::string_view base32_secret, int digits, std::string_view code);

}  // namespace lmr::devserver
