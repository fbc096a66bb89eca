#include "server/action/channel.h"

#include "crypto/kdf.h"
#include "server/errors/errors.h"
#include "server/update/update.h"

namespace lmr::action {

Result<std::string> SealBody(const crypto::SymmetricKey& key, std::string_view plaintext) {
  auto message = key.Encrypt(crypto::AsBytes(plaintext));
  if (!message) return std::unexpected(message.error());
  return json::Marshal(*message);
}

Result<std::string> SendRequest(const transport::Request& request) {
  // A deprecated-API answer names the download of the latest release.
  static const bool locator_installed = (update::InstallDownloadLocator(), true);
  (void)locator_installed;
  auto response = transport::Do(request);
  if (!response) return std::unexpected(response.error());
  if (auto err = errors::IsOpError(response->Status, response->Body)) return Fail(*err);
  return std::move(response->Body);
}

Result<SecretBytes> OpenSealedAnswer(const crypto::SymmetricKey& key, std::string_view body) {
  auto message = jwk::InitJwkMessage(body);
  if (!message) return std::unexpected(message.error());
  return key.Decrypt(*message);
}

Status EncryptedRequest(const log::LMRLogger& logger, const session::LmrSession& session,
                        const transport::Request& request) {
  return EncryptedRequest<json::Value>(logger, session, request, nullptr);
}

Status UnencryptedRequest(const log::LMRLogger& logger, const transport::Request& request) {
  return UnencryptedRequest<json::Value>(logger, request, nullptr);
}

}  // namespace lmr::action
