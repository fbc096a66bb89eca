#include "seal.h"

#include <openssl/evp.h>

#include <array>

#include "base64/base64.h"
#include "crypto/jwk/message.h"
#include "crypto/symmetrickey.h"
#include "json/json.h"

namespace lmr::devserver {

Result<std::string> Seal(const SecretBytes& key, std::string_view kid, std::string_view plaintext) {
  crypto::SymmetricKey k = crypto::NewSessionSymmetricKey(kid, key);
  auto msg = k.Encrypt(
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
  if (!msg) return Fail(msg.error());
  return json::Marshal(*msg);
}

Result<SecretString> Open(const SecretBytes& key, std::string_view kid, std::string_view body) {
  auto msg = jwk::InitJwkMessage(body);
  if (!msg) return Fail(msg.error());
  crypto::SymmetricKey k = crypto::NewSessionSymmetricKey(kid, key);
  auto plain = k.Decrypt(*msg);
  if (!plain) return Fail(plain.error());
  return SecretString(plain->begin(), plain->end());
}

Result<std::string> FileSignature(const SecretBytes& signing_key, std::string_view signing_kid,
                                  std::string_view file_id, std::string_view item_uuid,
                                  std::uint64_t item_version) {
  std::string message(signing_kid);
  message += file_id;
  message += item_uuid;
  message += std::to_string(item_version);
  static const std::uint8_t kEmpty = 0;  // the MAC wants a pointer even for an empty key
  std::array<std::uint8_t, 32> mac{};
  std::size_t mac_len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr,
                signing_key.empty() ? &kEmpty : signing_key.data(), signing_key.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(),
                mac.size(), &mac_len) == nullptr ||
      mac_len != mac.size()) {
    return Fail("HMAC computation failed");
  }
  return base64::RawURLEncode(mac);
}

}  // namespace lmr::devserver
