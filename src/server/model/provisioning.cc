/*
 * Turns the sealed vault key of a transfer record from its generic JSON object into a message and
 * back, and holds the JSON codec definitions for the provisioning records.
 */
#include "server/model/provisioning.h"

#include "json/value.h"

namespace lmr::model {

Result<jwk::JwkMessage> TransferableVaultKey::EncVaultKeyMsg() const {
  // An exception from writing the object or parsing its text becomes a failed Result here, so
  // callers have one error path.
  try {
    return jwk::InitJwkMessage(EncVaultKey->dump());
  } catch (const std::exception& e) {
    return Fail(std::string("unreadable vault key: ") + e.what());
  }
}

void TransferableVaultKey::SetEncVaultKey(const jwk::JwkMessage& sealed) {
  // The whole object is replaced, so no member of an earlier key remains.
  EncVaultKey = sealed.ToMapStringInterface();
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::AuthRegistration);
LMR_JSON_CODEC_DEFINE(lmr::model::UserRegistration);
LMR_JSON_CODEC_DEFINE(lmr::model::CreateTransferUserAccess);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferUserRequest);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferRequest);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferableVaultKey);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferableGroupKeyset);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferableKeys);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferCompletionKeys);
LMR_JSON_CODEC_DEFINE(lmr::model::TransferCompletionRequest);
