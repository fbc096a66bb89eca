#include "server/model/keyset.h"

#include "base64/base64.h"
#include "crypto/random.h"
#include "json/codec.h"

namespace lmr::model {

Bytes EncryptedSymmetricKey::Salt() const {
  auto salt = base64::RawURLDecode(P2S);
  // An undecodable salt and an empty one look the same to the caller.
  return salt ? std::move(*salt) : Bytes{};
}

std::optional<EncryptedKeySet> EncryptedKeySets::EncryptedByMP() const {
  for (const auto& ks : KeySets) {
    if (ks.EncryptedBy == kEncryptedByMP) return ks;
  }
  return std::nullopt;
}

Result<EncryptedSymmetricKey> NewEncryptedSymmetricKey(std::string_view muk_method) {
  auto salt = crypto::RandomBytes(16);
  if (!salt) return Fail(salt.error());
  EncryptedSymmetricKey k;
  k.Alg = std::string(muk_method);
  k.P2C = kNewKeySetIterations;
  k.P2S = base64::RawURLEncode(*salt);
  return k;
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::EncryptedSymmetricKey);
LMR_JSON_CODEC_DEFINE(lmr::model::EncryptedKeySet);
LMR_JSON_CODEC_DEFINE(lmr::model::EncryptedKeySets);
