// Time-based one-time passwords (RFC 6238 over RFC 4226 HOTP) from an otpauth URL or a bare
// base32 secret.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::totp {

enum class Hash { kSHA1, kSHA256, kSHA512 };

inline constexpr unsigned kDefaultDigits = 6;
inline constexpr unsigned kDefaultPeriod = 30;

class Generator {
 public:
  // The code for Unix time `t` (seconds), or the secret's decoding error.
  Result<std::string> Generate(std::int64_t t) const;
  // True when `code` is the code for t, t - period or t + period.
  bool Validate(std::string_view code, std::int64_t t) const;
  std::int32_t GetPeriod() const { return static_cast<std::int32_t>(period_); }

  Hash Algorithm() const { return alg_; }
  unsigned Digits() const { return digits_; }

 private:
  friend Result<Generator> NewGeneratorFromSecret(std::string_view, Hash, unsigned, unsigned);

  Hash alg_ = Hash::kSHA1;
  unsigned digits_ = kDefaultDigits;
  unsigned period_ = kDefaultPeriod;
  SecretString secret_;  // as accepted; decoded again on every use
};

// A request URI (absolute with a scheme, or a path beginning with "/") is read as an otpauth
// URL; any other text is a bare base32 secret (spaces removed) with SHA-1, 6 digits, 30 s.
Result<Generator> NewGenerator(std::string_view text);
// Reads the first secret, algorithm, digits and period of the URL's query.
Result<Generator> NewGeneratorFromURL(std::string_view url);
// Checks that the secret decodes; a period of 0 is refused.
Result<Generator> NewGeneratorFromSecret(std::string_view secret, Hash alg, unsigned digits,
                                         unsigned period);

}  // namespace lmr::totp
