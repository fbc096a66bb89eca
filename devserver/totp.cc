/*
 * Computes and checks one-time codes, building a new generator for each call and keeping no state.
 */
#include "totp.h"

#include <ctime>

#include "totp/totp.h"

namespace lmr::devserver {
namespace {

// The range is tested before the cast, because a negative count would become a huge unsigned one.
Result<totp::Generator> ForSecret(std::string_view base32_secret, int digits) {
  if (digits < 1 || digits > 9) return Fail("digits must be 1 to 9");
  return totp::NewGeneratorFromSecret(base32_secret, totp::Hash::kSHA1,
                                      static_cast<unsigned>(digits), totp::kDefaultPeriod);
}

}  // namespace

std::string TOTPCode(std::string_view base32_secret, std::int64_t unix_time, int digits) {
  auto gen = ForSecret(base32_secret, digits);
  if (!gen) return "";
  auto code = gen->Generate(unix_time);
  return code ? *code : "";
}

bool CheckTOTP(std::string_view base32_secret, int digits, std::string_view code) {
  auto gen = ForSecret(base32_secret, digits);
  // A secret that gives no generator counts as a wrong code.
  return gen && gen->Validate(code, std::time(nullptr));
}

}  // namespace lmr::devserver
