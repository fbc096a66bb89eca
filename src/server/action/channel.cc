/*
 * Sealing encrypts and then marshals, opening parses and then decrypts, and a failed step returns
 * its error.
 */
#include "server/action/channel.h"

#include "crypto/jwk/message.h"
#include "crypto/kdf.h"
#include "json/json.h"

namespace lmr::action {

Result<std::string> SealBody(const crypto::SymmetricKey& key, std::string_view plaintext) {
  auto message = key.Encrypt(crypto::AsBytes(plaintext));
  if (!message) return Fail(message.error());
  return json::Marshal(*message);
}

Result<SecretBytes> OpenSealedAnswer(const crypto::SymmetricKey& key, std::string body) {
  auto message = jwk::InitJwkMessage(body);
  // The swap frees the buffer, where clear() could keep its capacity; message must not point into
  // it.
  std::string().swap(body);
  if (!message) return Fail(message.error());
  return key.Decrypt(*message);
}

}  // namespace lmr::action
