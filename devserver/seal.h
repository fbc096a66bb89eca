// Sealing bodies with a session key: AES-256-GCM payloads whose key id is the session id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::devserver {

// The compact JSON of a payload sealing `plaintext` under `key` with key id `kid`.
Result<std::string> Seal(const SecretBytes& key, std::string_view kid, std::string_view plaintext);
// Opens a payload's JSON text; the payload's key id must be `kid`.
Result<SecretString> Open(const SecretBytes& key, std::string_view kid, std::string_view body);

// The signature that binds a file to one version of an item: HMAC-SHA256 under the file's
// signing key over its key id, the file id, the item UUID and the item version in decimal,
// as unpadded base64url.
Result<std::string> FileSignature(const SecretBytes& signing_key, std::string_view signing_kid,
                                  std::string_view file_id, std::string_view item_uuid,
                                  std::uint64_t item_version);

}  // namespace lmr::devserver
