/*
 * Turns plaintext into the JSON of an encrypted message and back, building the symmetric key from
 * the raw key and its id on each call.
 */
#include "seal.h"

#include "crypto/jwk/message.h"
#include "crypto/symmetrickey.h"
#include "json/codec.h"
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
  // Text that does not parse as a message fails here, before the key is used.
  auto msg = jwk::InitJwkMessage(body);
  if (!msg) return Fail(msg.error());
  crypto::SymmetricKey k = crypto::NewSessionSymmetricKey(kid, key);
  auto plain = k.Decrypt(*msg);
  if (!plain) return Fail(plain.error());
  return SecretString(plain->begin(), plain->end());
}

}  // namespace lmr::devserver
