#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/mfa.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::command {

// The shorthand as an environment-variable suffix: ASCII letters, digits and "_" stay, every
// other character (an invalid byte counts as one) becomes "_".
std::string sanitizedEnvVarName(std::string_view name);

// "six" for 6, "eight" for 8, the decimal number otherwise.
std::string englishNumeral(unsigned n);
// Asks for the one-time password on standard input.
Result<SecretBytes> ReadTOTP(std::uint8_t digits);
// Reads a decimal number from standard input, asking again after anything else; fails when
// input ends.
Result<std::int64_t> readDuoChoice(std::string_view prompt);
// Offers every "push" and "phone" capability of the devices and returns the chosen one;
// "Invalid choice." goes to `notices` for a number out of range.
Result<server::DuoDeviceMethod> ChooseDuoDeviceAndMethod(
    const std::vector<server::DuoDevice>& devices, std::ostream& notices);

}  // namespace lmr::command
