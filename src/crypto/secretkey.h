// The Secret Key: the long random code that, with the Master Password, protects an account.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::crypto {

// Every character of a Secret Key comes from these 31 (no I, O, U, 0 or 1).
inline constexpr std::string_view kSecretKeyAlphabet = "23456789ABCDEFGHJKLMNPQRSTVWXYZ";

class SecretKey {
 public:
  // The version prefix: "A2", "A3" or the first two characters of another prefix.
  std::string_view Format() const { return format_; }
  // The account id: 6 characters.
  std::string_view UUID() const { return uuid_; }
  // The secret part: 25 characters for "A2", 26 otherwise.
  std::string_view Key() const { return {key_.data(), key_.size()}; }

  // The dashed text form, e.g. A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567.
  std::string String() const;
  // 32 bytes: HKDF-SHA256 with the key as input, the account id as salt, the format as info.
  Result<SecretBytes> HKDF() const;

  bool operator==(const SecretKey& other) const {
    return format_ == other.format_ && uuid_ == other.uuid_ && Key() == other.Key();
  }

 private:
  friend Result<SecretKey> NewSecretKey(std::string_view text);
  friend Result<SecretKey> GenerateSecretKey(std::string_view format);

  std::string format_;
  std::string uuid_;
  SecretString key_;
};

// Parses a Secret Key as a user types it: case, dashes, blanks and any other character outside
// the alphabet are ignored.
Result<SecretKey> NewSecretKey(std::string_view text);

// A new random Secret Key of `format`.
Result<SecretKey> GenerateSecretKey(std::string_view format);

// A uniformly random number in 0 ... n-1 from the cryptographic random source.
Result<std::uint32_t> RandomUint32n(std::uint32_t n);

}  // namespace lmr::crypto
