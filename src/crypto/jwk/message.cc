/*
 * Parses sealed payloads from JSON and gives them back as generic JSON values by writing and
 * reparsing their text.
 */
#include "crypto/jwk/message.h"

#include "json/value.h"

namespace lmr::jwk {

json::Value JwkMessage::ToMapStringInterface() const {
  // Our own output always parses.
  return *json::Parse(json::Marshal(*this));
}

Result<JwkMessage> InitJwkMessage(std::string_view json_text) {
  return json::Unmarshal<JwkMessage>(json_text);
}

}  // namespace lmr::jwk

LMR_JSON_CODEC_DEFINE(lmr::jwk::JwkMessage);
