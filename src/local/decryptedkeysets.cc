/*
 * Opens encrypted key sets and seals new ones. A record has two layers: encSymKey holds the JSON
 * of a symmetric key, and that key seals the private key JSON in encPriKey. Opening removes the
 * outer layer with a symmetric or an RSA key, then shares one routine for the inner layer; sealing
 * builds the inner layer first. DecryptEncryptedKeySets repeats the opening along the encryptedBy
 * links, starting from the set under the master unlock key.
 */
#include "local/decryptedkeysets.h"

#include <map>

#include "crypto/muk.h"
#include "server/model/keyset.h"
#include "uuid/uuid.h"

namespace lmr::local {
namespace {

// The second half of opening: the symmetric key's JSON, then the key pair it seals.
Result<crypto::KeySet> OpenWithSymKeyJson(const model::EncryptedKeySet& set,
                                          const SecretBytes& sym_json) {
  auto sym = json::UnmarshalSecret<crypto::SymmetricKey>(AsText(sym_json));
  if (!sym) return Fail(sym.error());
  auto pri_json = sym->Decrypt(set.EncPriKey);
  if (!pri_json) return Fail(pri_json.error());
  auto msg = json::UnmarshalSecret<jwk::RsaOaepMessage>(AsText(*pri_json));
  if (!msg) return Fail(msg.error());
  auto pair = msg->Key();
  if (!pair) return Fail(pair.error());
  crypto::KeySet out;
  // The id is taken from the opened symmetric key, not from set.UUID, so the two may differ;
  // DecryptEncryptedKeySets indexes its list by this id. It has to be read before sym is moved
  // from.
  out.KID = sym->KID;
  out.SymKey = std::move(*sym);
  out.KeyPair = std::move(*pair);
  return out;
}

// Everything of an encrypted key set except encSymKey's payload.
Result<model::EncryptedKeySet> SealKeyPair(const crypto::KeySet& set) {
  // The private key goes under the set's own symmetric key, so the inner layer is made the same
  // way whichever outer key the caller picks.
  auto pri = set.SymKey.Encrypt(jwk::RsaOaepMessageFromKey(set.KeyPair).Bytes());
  if (!pri) return Fail(pri.error());
  model::EncryptedKeySet out;
  out.UUID = set.KID;
  out.SN = 1;
  out.EncPriKey = std::move(*pri);
  out.PubKey = jwk::PubKeyMsgFromPubKey(set.KeyPair);
  return out;
}

Result<model::EncryptedKeySet> Finish(Result<model::EncryptedKeySet> out,
                                      Result<jwk::JwkMessage> sym, std::string_view encrypted_by) {
  if (!out) return out;
  if (!sym) return Fail(sym.error());
  // Assigns the JwkMessage base alone. The alg, p2s and p2c of EncSymKey keep their defaults, as
  // they describe the derivation of a master unlock key and none took part here.
  static_cast<jwk::JwkMessage&>(out->EncSymKey) = std::move(*sym);
  out->EncryptedBy = std::string(encrypted_by);
  return out;
}

}  // namespace

Result<crypto::KeySet> DecryptWithSymmetricKey(const model::EncryptedKeySet& set,
                                               const crypto::SymmetricKey& key) {
  auto sym_json = key.Decrypt(set.EncSymKey);
  if (!sym_json) return Fail(sym_json.error());
  return OpenWithSymKeyJson(set, *sym_json);
}

Result<crypto::KeySet> DecryptWithKeyPairKey(const model::EncryptedKeySet& set,
                                             const jwk::RsaOaep& key) {
  auto sym_json = key.Decrypt(set.EncSymKey);
  if (!sym_json) return Fail(sym_json.error());
  return OpenWithSymKeyJson(set, *sym_json);
}

Result<DecryptedKeySets> DecryptEncryptedKeySets(crypto::ByteView muk,
                                                 const model::EncryptedKeySets& sets) {
  DecryptedKeySets result;
  std::map<std::string, std::size_t, std::less<>> opened;  // key id -> index in result.All

  auto primary = sets.EncryptedByMP();
  if (!primary) return result;
  // The key needs the id kMasterKeyID as well as the right bytes: Decrypt refuses a message whose
  // kid names another key.
  auto first =
      DecryptWithSymmetricKey(*primary, crypto::NewSymmetricKey(crypto::kMasterKeyID, muk));
  if (!first) return Fail(first.error());
  // Copied here and moved into All below, so both hold the set. The move comes last because
  // first->KID is still read in between.
  result.Primary = *first;
  opened[first->KID] = 0;
  result.All.push_back(std::move(*first));

  // A key set whose opened key id differs from its uuid would pass the "already open" test in
  // every pass; each entry of the list is therefore opened at most once, so the passes end.
  std::vector<bool> done(sets.KeySets.size(), false);
  // The list need not follow the chain. Take C sealed by B, B sealed by A, and the primary A, in
  // that order: the first pass skips C and opens B, the second opens C, and the third opens
  // nothing and ends the loop.
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < sets.KeySets.size(); ++i) {
      const auto& set = sets.KeySets[i];
      if (done[i] || opened.contains(set.UUID)) continue;
      auto by = opened.find(set.EncryptedBy);
      // The encrypting set may still open in a later pass. A further "mp" set also stops here,
      // since the map holds the ids of opened keys and not the master key's.
      if (by == opened.end()) continue;
      // Copy the key pair: the list may grow below.
      jwk::RsaOaep pair = result.All[by->second].KeyPair;
      auto next = DecryptWithKeyPairKey(set, pair);
      if (!next) return Fail(next.error());
      done[i] = true;
      progress = true;
      opened[next->KID] = result.All.size();
      result.All.push_back(std::move(*next));
    }
  }
  return result;
}

Result<model::EncryptedKeySet> NewEncryptedKeySet(std::string_view muk_method,
                                                  const MUKDeriver& derive_muk) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  // One id serves as the KID of both keys and as the record's UUID, so the opened key id matches
  // the uuid that other sets name in encryptedBy.
  std::string kid = id->Short();

  auto pair = jwk::NewRsaOaepMessage(jwk::RsaOaepAlg::kRsaOaep);
  if (!pair) return Fail(pair.error());
  pair->KID = kid;

  auto sym = crypto::NewRandomSymmetricKey();
  if (!sym) return Fail(sym.error());
  sym->KID = kid;

  auto pri = sym->Encrypt(pair->Bytes());
  if (!pri) return Fail(pri.error());

  auto enc_sym = model::NewEncryptedSymmetricKey(muk_method);
  if (!enc_sym) return Fail(enc_sym.error());

  // The deriver gets the very alg, salt and count that the record will carry, so ComputeMUK can
  // derive the same key from the record later.
  auto muk = derive_muk(enc_sym->Alg, enc_sym->Salt(), enc_sym->P2C);
  if (!muk) return Fail(muk.error());
  auto sealed = crypto::NewSymmetricKey(crypto::kMasterKeyID, *muk).Encrypt(sym->Bytes());
  if (!sealed) return Fail(sealed.error());
  // Replaces only the message part; the derivation parameters made above must stay, or the master
  // unlock key could not be computed again.
  static_cast<jwk::JwkMessage&>(*enc_sym) = std::move(*sealed);

  model::EncryptedKeySet out;
  out.UUID = kid;
  out.EncryptedBy = std::string(model::kEncryptedByMP);
  out.SN = 1;
  out.EncSymKey = std::move(*enc_sym);
  out.EncPriKey = std::move(*pri);
  // Copies the public base alone, so the private numbers enter the record only inside EncPriKey.
  out.PubKey = static_cast<const jwk::PubKeyMsg&>(*pair);
  return out;
}

Result<model::EncryptedKeySet> NewEncryptedKeySet(std::string_view muk_method,
                                                  std::string_view email, std::string_view password,
                                                  const crypto::SecretKey& secret_key) {
  // The lambda captures by reference, which works because the other overload calls it before
  // returning and does not keep it.
  return NewEncryptedKeySet(
      muk_method, [&](std::string_view alg, crypto::ByteView salt, std::uint32_t iterations) {
        return crypto::ComputeMUK(alg, email, password, secret_key, salt, iterations);
      });
}

Result<SecretBytes> ComputeMUK(const model::EncryptedKeySet& set, std::string_view email,
                               std::string_view password, const crypto::SecretKey& secret_key) {
  return crypto::ComputeMUKForKeySet(set.EncSymKey.Alg, set.EncSymKey.P2S, set.EncSymKey.P2C, email,
                                     password, secret_key);
}

Result<model::EncryptedKeySet> EncryptKeySetWithKeyPair(const crypto::KeySet& set,
                                                        const jwk::RsaOaep& key) {
  // The key pair is passed on as its public key: sealing needs no private number.
  return EncryptKeySetWithPubKey(set, key);
}

Result<model::EncryptedKeySet> EncryptKeySetWithPubKey(const crypto::KeySet& set,
                                                       const jwk::PubKey& key) {
  auto out = SealKeyPair(set);
  if (!out) return out;
  return Finish(std::move(out), key.Encrypt(set.SymKey.Bytes()), key.KID);
}

Result<model::EncryptedKeySet> EncryptKeySetWithSymmetricKey(const crypto::KeySet& set,
                                                             const crypto::SymmetricKey& key) {
  auto out = SealKeyPair(set);
  if (!out) return out;
  return Finish(std::move(out), key.Encrypt(set.SymKey.Bytes()), key.KID);
}

}  // namespace lmr::local
