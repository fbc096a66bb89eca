// The encrypted request channel: request bodies sealed with the session key, answers mapped to
// errors and then opened with it.
#pragma once

#include <string>
#include <string_view>

#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "log/log.h"
#include "server/session/session.h"
#include "transport/client.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::action {

// The compact JSON of the payload that seals `plaintext` with `key`.
Result<std::string> SealBody(const crypto::SymmetricKey& key, std::string_view plaintext);

// The sealed body of a request inside the session: the record's compact JSON sealed with the
// session key.
template <class T>
Result<std::string> EncryptRequestBody(const session::LmrSession& session, const T& record) {
  std::string plaintext = json::Marshal(record);
  auto body = SealBody(session.EncryptionKey(), plaintext);
  OPENSSL_cleanse(plaintext.data(), plaintext.size());
  return body;
}

// Sends the request with the shared client and reads the whole answer; an answer that the
// service's error mapping turns into an error (anything but 200 without an error record)
// gives that error. Returns the body.
Result<std::string> SendRequest(const transport::Request& request);

// Opens a sealed answer: the body must be a payload, sealed under the key's id with "A256GCM".
Result<SecretBytes> OpenSealedAnswer(const crypto::SymmetricKey& key, std::string_view body);

// Sends a request whose answer is sealed with `key` and, when `out` is given, fills it from
// the opened answer. The body must be a payload even when nothing is to be filled.
template <class T>
Status ReadSealedAnswer(const crypto::SymmetricKey& key, const transport::Request& request,
                        T* out) {
  auto body = SendRequest(request);
  if (!body) return std::unexpected(body.error());
  auto message = jwk::InitJwkMessage(*body);
  if (!message) return std::unexpected(message.error());
  if (out == nullptr) return {};
  auto plaintext = key.Decrypt(*message);
  if (!plaintext) return std::unexpected(plaintext.error());
  return json::UnmarshalInto(
      std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()), *out);
}

// A request inside the session whose answer is sealed with the session key. The logger is
// not written to.
template <class T>
Status EncryptedRequest(const log::LMRLogger&, const session::LmrSession& session,
                        const transport::Request& request, T* out) {
  return ReadSealedAnswer(session.EncryptionKey(), request, out);
}
Status EncryptedRequest(const log::LMRLogger& logger, const session::LmrSession& session,
                        const transport::Request& request);

// A request whose answer is plain JSON; `out`, when given, is filled from it.
template <class T>
Status UnencryptedRequest(const log::LMRLogger&, const transport::Request& request, T* out) {
  auto body = SendRequest(request);
  if (!body) return std::unexpected(body.error());
  if (out == nullptr) return {};
  return json::UnmarshalInto(*body, *out);
}
Status UnencryptedRequest(const log::LMRLogger& logger, const transport::Request& request);

}  // namespace lmr::action
