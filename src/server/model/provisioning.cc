#include "server/model/provisioning.h"

namespace lmr::model {

Result<jwk::JwkMessage> TransferableVaultKey::EncVaultKeyMsg() const {
  try {
    return jwk::InitJwkMessage(EncVaultKey.dump());
  } catch (const std::exception& e) {
    return Fail(std::string("unreadable vault key: ") + e.what());
  }
}

}  // namespace lmr::model
