// Key sets as the service keeps them: encrypted, with the public key in clear.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "crypto/jwk/rsaoaep.h"
#include "json/json.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::model {

// The key-set id that marks the primary key set, sealed with the master unlock key.
inline constexpr std::string_view kEncryptedByMP = "mp";
// PBKDF2 iterations for key sets the client makes.
inline constexpr std::uint32_t kNewKeySetIterations = 100000;

// A key set's symmetric key, encrypted: the payload, then the master-unlock-key parameters
// (set for the primary key set only).
struct EncryptedSymmetricKey : jwk::JwkMessage {
  std::string Alg;        // "PBES2g-HS256" or "PBES2-HS256"
  std::uint32_t P2C = 0;  // PBKDF2 iteration count
  std::string P2S;        // salt in unpadded base64url

  static constexpr auto JsonFields() {
    return json::Concat(jwk::JwkMessage::JsonFields(),
                        json::Fields(json::Field("alg", &EncryptedSymmetricKey::Alg),
                                     json::Field("p2c", &EncryptedSymmetricKey::P2C),
                                     json::Field("p2s", &EncryptedSymmetricKey::P2S)));
  }

  // p2s decoded leniently; empty when it does not decode.
  Bytes Salt() const;
};

struct EncryptedKeySet {
  std::string UUID;
  std::string EncryptedBy;
  std::uint32_t SN = 0;
  EncryptedSymmetricKey EncSymKey;
  jwk::JwkMessage EncPriKey;  // the key pair's JSON, sealed with the key set's symmetric key
  jwk::PubKeyMsg PubKey;
  json::Box EncSPriKey;  // passed through untouched
  json::Box SPubKey;     // passed through untouched

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &EncryptedKeySet::UUID),
                        json::Field("encryptedBy", &EncryptedKeySet::EncryptedBy),
                        json::Field("sn", &EncryptedKeySet::SN),
                        json::Field("encSymKey", &EncryptedKeySet::EncSymKey),
                        json::Field("encPriKey", &EncryptedKeySet::EncPriKey),
                        json::Field("pubKey", &EncryptedKeySet::PubKey),
                        json::Field("encSPriKey", &EncryptedKeySet::EncSPriKey, json::kOmitEmpty),
                        json::Field("spubKey", &EncryptedKeySet::SPubKey, json::kOmitEmpty));
  }
};

struct EncryptedKeySets {
  std::int64_t Version = 0;
  std::vector<EncryptedKeySet> KeySets;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("version", &EncryptedKeySets::Version),
                        json::Field("keysets", &EncryptedKeySets::KeySets));
  }

  // A copy of the first key set encrypted by "mp", or none.
  std::optional<EncryptedKeySet> EncryptedByMP() const;
};

// Parameters for a new primary key set: `alg` = the method, 100000 iterations, 16 fresh random
// salt bytes; the payload is left empty.
Result<EncryptedSymmetricKey> NewEncryptedSymmetricKey(std::string_view muk_method);

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::EncryptedSymmetricKey);
LMR_JSON_CODEC(lmr::model::EncryptedKeySet);
LMR_JSON_CODEC(lmr::model::EncryptedKeySets);
