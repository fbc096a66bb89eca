// AES-GCM keys in JSON Web Key form ("oct") and the sealing and opening of payloads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "crypto/secrettext.h"
#include "json/json.h"
#include "util/bytes.h"
#include "util/error.h"

struct evp_cipher_ctx_st;

namespace lmr::crypto {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::string_view kAlgA256GCM = "A256GCM";
// Key id of the key made from the master unlock key.
inline constexpr std::string_view kMasterKeyID = "mp";

struct SymmetricKey {
  std::string Alg;
  std::string KID;
  SecretText K;  // the raw key in unpadded base64url
  std::vector<std::string> KeyOps;
  bool Ext = false;
  std::string Kty;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("alg", &SymmetricKey::Alg), json::Field("kid", &SymmetricKey::KID),
        json::Field("k", &SymmetricKey::K), json::Field("key_ops", &SymmetricKey::KeyOps),
        json::Field("ext", &SymmetricKey::Ext), json::Field("kty", &SymmetricKey::Kty));
  }

  // The compact JSON form, all six keys.
  SecretBytes Bytes() const;
  // `k` decoded strictly (no "=" padding); empty when it does not decode, so every later seal
  // or open fails at the cipher.
  SecretBytes RawKey() const;

  // Seals with a fresh 12-byte nonce and no additional data.
  Result<jwk::JwkMessage> Encrypt(ByteView plaintext) const;
  // Opens a payload sealed with this key; the key id and algorithm must match.
  Result<SecretBytes> Decrypt(const jwk::JwkMessage& message) const;
  // Opens ciphertext-and-tag with a nonce kept apart (document contents).
  Result<SecretBytes> DecryptRaw(ByteView ciphertext, ByteView nonce) const;
};

// Opens payloads sealed with one key, one after another, setting the cipher up with the key
// only once: a listing opens thousands of items with its vault's key. The key must outlive it.
class Opener {
 public:
  explicit Opener(const SymmetricKey& key) : key_(key) {}
  ~Opener();
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  // As SymmetricKey::Decrypt.
  Result<SecretBytes> Open(const jwk::JwkMessage& message);
  // As SymmetricKey::DecryptRaw.
  Result<SecretBytes> OpenRaw(ByteView ciphertext, ByteView nonce);

 private:
  Status Keyed();
  Status OpenInPlace(ByteView nonce, SecretBytes& text);

  const SymmetricKey& key_;
  evp_cipher_ctx_st* ctx_ = nullptr;
  bool keyed_ = false;
};

// 32 random bytes under the short form of a new UUID.
Result<SymmetricKey> NewRandomSymmetricKey();
// 32 random bytes under `kid`.
Result<SymmetricKey> NewRandomSymmetricKeyWithKID(std::string_view kid);
// Wraps the bytes as they are (no length check).
SymmetricKey NewSymmetricKey(std::string_view kid, ByteView raw);
// The same, under the name the session code uses.
SymmetricKey NewSessionSymmetricKey(std::string_view kid, ByteView raw);

namespace detail {
// Sealing with a given nonce, for known-answer tests only: a nonce must never be reused.
Result<jwk::JwkMessage> EncryptWithNonce(const SymmetricKey& key, ByteView plaintext,
                                         ByteView nonce);
}  // namespace detail

}  // namespace lmr::crypto

LMR_JSON_CODEC(lmr::crypto::SymmetricKey);
