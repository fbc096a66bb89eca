// Reading members of JSON records that the service keeps as they came (stored vault, group and
// provisioning records): one set of helpers for every handler.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "server/model/keyset.h"

namespace lmr::devserver {

using OJson = nlohmann::ordered_json;

// The JSON text read, or none when it is not JSON.
std::optional<OJson> ParseJson(std::string_view text);
// The JSON text read, or none when it is not a JSON object.
std::optional<OJson> ParseObject(std::string_view text);
// A text member; "" when absent or not a text.
std::string Str(const OJson& obj, const char* key);
// An object member, or nullptr.
const OJson* Obj(const OJson& obj, const char* key);
// The items of a list member; an absent or null member is an empty list, anything else none.
std::optional<std::vector<OJson>> List(const OJson& obj, const char* key);
// A number member that may not be negative: 0 when absent, none when it is not such a number.
std::optional<std::uint64_t> Unsigned(const OJson& obj, const char* key);
// A sealed payload as a client writes it (key id, algorithm and data present); `kid`, when
// given, must be its key id.
bool IsPayload(const OJson* payload, std::string_view kid = {});
bool IsPayload(const jwk::JwkMessage& payload, std::string_view kid = {});
// The member `key` of `obj` is such a payload.
bool IsPayload(const OJson& obj, const char* key);
// The key id of the payload member, or "" when it is not a complete payload.
std::string PayloadKid(const OJson& obj, const char* key);
// An encrypted key set as a client seals it: its id, the id of the key it is sealed to, both
// sealed halves, and the public key of the same id.
bool IsKeySet(const model::EncryptedKeySet& k);
// Equal texts, compared in constant time (tokens, proofs).
bool SameText(std::string_view a, std::string_view b);

}  // namespace lmr::devserver
