/*
 * Both functions build their generator through ForSecret, so the codes TOTPCode gives and those
 * MatchTOTP accepts agree in hash and period; a secret or digit count that ForSecret refuses
 * yields an empty code or no match.
 */
#include "totp.h"

#include "fields.h"
#include "totp/totp.h"

namespace lmr::devserver {
namespace {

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

std::optional<std::int64_t> MatchTOTP(std::string_view base32_secret, int digits,
                                      std::string_view code, std::int64_t unix_time) {
  auto gen = ForSecret(base32_secret, digits);
  if (!gen) return std::nullopt;
  const std::int64_t period = gen->GetPeriod();
  const std::int64_t now = unix_time / period;
  std::optional<std::int64_t> matched;
  // With a 30-second period, time 95 falls in step 3, so codes are made for seconds 60, 90 and
  // 120, the starts of steps 2 to 4.
  for (std::int64_t step : {now - 1, now, now + 1}) {
    auto expected = gen->Generate(step * period);
    if (expected && SameText(*expected, code)) matched = step;
  }
  return matched;
}

}  // namespace lmr::devserver
