// Time-based one-time passwords (RFC 6238, HMAC-SHA1, 30-second steps) for the simulated
// second factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lmr::devserver {

// The code for a base32 secret at a Unix time; empty when the secret does not decode.
std::string TOTPCode(std::string_view base32_secret, std::int64_t unix_time, int digits);
// The time step (Unix time / 30) whose code `code` is, among the step of `unix_time` and the
// steps just before and after it (clocks differ a little); none when it is none of them. Every
// candidate is compared, in constant time.
std::optional<std::int64_t> MatchTOTP(std::string_view base32_secret, int digits,
                                      std::string_view code, std::int64_t unix_time);

}  // namespace lmr::devserver
