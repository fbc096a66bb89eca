// Sealing bodies with a session key: AES-256-GCM payloads whose key id is the session id.
#pragma once

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::devserver {

// The compact JSON of a payload sealing `plaintext` under `key` with key id `kid`.
Result<std::string> Seal(const SecretBytes& key, std::string_view kid, std::string_view plaintext);
// Opens a payload's JSON text; the payload's key id must be `kid`.
Result<SecretString> Open(const SecretBytes& key, std::string_view kid, std::string_view body);

}  // namespace lmr::devserver
