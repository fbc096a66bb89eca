/*
 * Finds key sets by key id and makes new ones, in which the RSA pair comes first because its id is
 * also given to the symmetric key.
 */
#include "crypto/keyset.h"

namespace lmr::crypto {

const KeySet* KeySetWithKID(const KeySets& sets, std::string_view kid) {
  for (const auto& s : sets) {
    if (s.KID == kid) return &s;
  }
  return nullptr;
}

Result<KeySet> NewRandomKeySet() {
  auto pair = jwk::NewRsaOaep(jwk::RsaOaepAlg::kRsaOaep);
  if (!pair) return Fail(pair.error());
  auto sym = NewRandomSymmetricKeyWithKID(pair->KID);
  if (!sym) return Fail(sym.error());
  KeySet out;
  // Copied before `pair` is moved from below.
  out.KID = pair->KID;
  out.SymKey = std::move(*sym);
  out.KeyPair = std::move(*pair);
  return out;
}

}  // namespace lmr::crypto
