// The encrypted request channel: bodies sealed with a session key and answers opened with it.
#pragma once

#include <string>
#include <string_view>

#include "crypto/symmetrickey.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::action {

// The compact JSON of the payload that seals `plaintext` with `key`.
Result<std::string> SealBody(const crypto::SymmetricKey& key, std::string_view plaintext);

// Opens a sealed answer: the body must be a payload, sealed under the key's id with "A256GCM".
// The body is released as soon as its payload is read, so a large answer is not held while it
// is opened.
Result<SecretBytes> OpenSealedAnswer(const crypto::SymmetricKey& key, std::string body);

}  // namespace lmr::action
