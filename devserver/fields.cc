#include "fields.h"

#include <openssl/crypto.h>

namespace lmr::devserver {

std::optional<OJson> ParseJson(std::string_view text) {
  OJson v = OJson::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<OJson> ParseObject(std::string_view text) {
  auto v = ParseJson(text);
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

std::string Str(const OJson& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const OJson* Obj(const OJson& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

std::optional<std::vector<OJson>> List(const OJson& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::vector<OJson>();
  if (!it->is_array()) return std::nullopt;
  return std::vector<OJson>(it->begin(), it->end());
}

std::optional<std::uint64_t> Unsigned(const OJson& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::uint64_t{0};
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

bool IsPayload(const OJson* payload, std::string_view kid) {
  return payload != nullptr && !Str(*payload, "kid").empty() && !Str(*payload, "enc").empty() &&
         !Str(*payload, "data").empty() && (kid.empty() || Str(*payload, "kid") == kid);
}

bool IsPayload(const jwk::JwkMessage& payload, std::string_view kid) {
  return !payload.KID.empty() && !payload.Enc.empty() && !payload.Data.empty() &&
         (kid.empty() || payload.KID == kid);
}

bool IsPayload(const OJson& obj, const char* key) { return IsPayload(Obj(obj, key)); }

std::string PayloadKid(const OJson& obj, const char* key) {
  const OJson* p = Obj(obj, key);
  return IsPayload(p) ? Str(*p, "kid") : std::string();
}

bool IsKeySet(const model::EncryptedKeySet& k) {
  return !k.UUID.empty() && !k.EncryptedBy.empty() && IsPayload(k.EncSymKey) &&
         IsPayload(k.EncPriKey) && k.PubKey.KID == k.UUID;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace lmr::devserver
