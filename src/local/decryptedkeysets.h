// Key sets opened from the records the service keeps, as a chain that starts from the master
// unlock key, and sealed anew for users, groups and transfers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "crypto/jwk/rsaoaep.h"
#include "crypto/keyset.h"
#include "crypto/secretkey.h"
#include "crypto/symmetrickey.h"
#include "server/model/fwd.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::local {

// Opens encSymKey with `key` (AES-GCM), then encPriKey with the key found inside.
Result<crypto::KeySet> DecryptWithSymmetricKey(const model::EncryptedKeySet& set,
                                               const crypto::SymmetricKey& key);
// The same, with encSymKey opened by RSA-OAEP.
Result<crypto::KeySet> DecryptWithKeyPairKey(const model::EncryptedKeySet& set,
                                             const jwk::RsaOaep& key);

struct DecryptedKeySets {
  std::optional<crypto::KeySet> Primary;  // none when no key set is encrypted by "mp"
  crypto::KeySets All;                    // in the order opened, the primary first
};

// Opens the chain: the first "mp" key set with the master unlock key, then in passes over the
// list every key set whose encrypting key set is already open. Key sets whose encrypting key is
// not reachable are left out; any failure to open ends the whole operation.
Result<DecryptedKeySets> DecryptEncryptedKeySets(crypto::ByteView muk,
                                                 const model::EncryptedKeySets& sets);

// The master unlock key by the parameters of `set`'s encrypted symmetric key (alg, p2s read
// leniently, p2c).
Result<SecretBytes> ComputeMUK(const model::EncryptedKeySet& set, std::string_view email,
                               std::string_view password, const crypto::SecretKey& secret_key);

// Derives the master unlock key from a new key set's parameters (method, salt bytes,
// iteration count); the caller binds the e-mail address, password and Secret Key.
using MUKDeriver = std::function<Result<SecretBytes>(std::string_view alg, crypto::ByteView salt,
                                                     std::uint32_t iterations)>;

// A new primary key set, already encrypted with the master unlock key that `derive_muk` gives for
// fresh parameters of `muk_method`.
Result<model::EncryptedKeySet> NewEncryptedKeySet(std::string_view muk_method,
                                                  const MUKDeriver& derive_muk);
// The same, with the master unlock key of the given credentials.
Result<model::EncryptedKeySet> NewEncryptedKeySet(std::string_view muk_method,
                                                  std::string_view email, std::string_view password,
                                                  const crypto::SecretKey& secret_key);

// The key set encrypted to a key pair, a public key or a symmetric key; encryptedBy is that
// key's id.
Result<model::EncryptedKeySet> EncryptKeySetWithKeyPair(const crypto::KeySet& set,
                                                        const jwk::RsaOaep& key);
Result<model::EncryptedKeySet> EncryptKeySetWithPubKey(const crypto::KeySet& set,
                                                       const jwk::PubKey& key);
Result<model::EncryptedKeySet> EncryptKeySetWithSymmetricKey(const crypto::KeySet& set,
                                                             const crypto::SymmetricKey& key);

}  // namespace lmr::local
