// Key sets: a symmetric key and an RSA-OAEP key pair under one key id. Opening them from the
// service's records and sealing them again into records live in local/decryptedkeysets.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/rsaoaep.h"
#include "crypto/symmetrickey.h"
#include "util/error.h"

namespace lmr::crypto {

struct KeySet {
  std::string KID;  // the symmetric key's key id
  SymmetricKey SymKey;
  jwk::RsaOaep KeyPair;

  // The fingerprint of the key pair.
  jwk::Fingerprint Fingerprint() const { return KeyPair.Fingerprint(); }
};

using KeySets = std::vector<KeySet>;

// The first key set whose KID equals `kid` (not a copy: a key pair keeps what OpenSSL built
// from it), or null.
const KeySet* KeySetWithKID(const KeySets& sets, std::string_view kid);

// A new key set: an "RSA-OAEP" key pair and a random symmetric key under the pair's key id.
Result<KeySet> NewRandomKeySet();

}  // namespace lmr::crypto
