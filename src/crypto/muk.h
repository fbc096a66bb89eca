// The master unlock key (MUK): the 32-byte AES key derived from the Master Password and the
// Secret Key that opens the user's first key set.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/kdf.h"
#include "crypto/secretkey.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::crypto {

inline constexpr std::string_view kMUKAlgPBES2 = "PBES2-HS256";
inline constexpr std::string_view kMUKAlgPBES2g = "PBES2g-HS256";

// NFKD, then leading and trailing white space removed; interior white space stays.
SecretString NormalizePassword(std::string_view password);

// The normalised password's SHA-256 digest in unpadded base64url (43 characters).
SecretString PrehashPassword(std::string_view password);

// The 32-byte MUK by the method `alg` names ("PBES2-HS256" or "PBES2g-HS256").
Result<SecretBytes> ComputeMUK(std::string_view alg, std::string_view email,
                               std::string_view password, const SecretKey& secret_key,
                               ByteView salt, std::uint32_t iterations);

// The MUK parameters as a key set carries them: the salt text (`p2s`) is read leniently, and a
// salt that does not decode counts as empty.
Result<SecretBytes> ComputeMUKForKeySet(std::string_view alg, std::string_view p2s,
                                        std::uint32_t p2c, std::string_view email,
                                        std::string_view password, const SecretKey& secret_key);

}  // namespace lmr::crypto
