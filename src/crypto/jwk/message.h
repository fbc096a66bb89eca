// The encrypted payload that carries every sealed value, symmetric or RSA-OAEP.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "util/error.h"

namespace lmr::jwk {

// The content type the client writes; never examined on reading.
inline constexpr std::string_view kContentType = "q9+jwk+json";

struct JwkMessage {
  std::string KID;   // key id of the sealing key
  std::string Enc;   // "A256GCM", or an RSA-OAEP algorithm name
  std::string Cty;   // content type
  std::string IV;    // 12-byte GCM nonce, unpadded base64url; empty for RSA-OAEP
  std::string Data;  // ciphertext (and GCM tag) in base64url

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("kid", &JwkMessage::KID), json::Field("enc", &JwkMessage::Enc),
                        json::Field("cty", &JwkMessage::Cty),
                        json::Field("iv", &JwkMessage::IV, json::kOmitEmpty),
                        json::Field("data", &JwkMessage::Data));
  }

  // The payload as a generic JSON object. Records that embed a payload convert only it.
  json::Value ToMapStringInterface() const;
};

// Parses a payload; keys it does not have are ignored, missing ones stay empty.
Result<JwkMessage> InitJwkMessage(std::string_view json_text);

}  // namespace lmr::jwk

LMR_JSON_CODEC(lmr::jwk::JwkMessage);
