/*
 * Encrypts and decrypts messages with AES-GCM under a key kept as base64url text, and creates such
 * keys. Encryption decodes the key, picks the AES variant from its length, seals under a nonce and
 * packs the result into a JwkMessage. Decryption goes through Opener, which sets up its cipher
 * context once and reuses it for later messages, so Keyed must succeed before OpenInPlace runs.
 * Sealed data is the ciphertext followed by the tag, and both directions rely on that layout.
 */
#include "crypto/symmetrickey.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>

#include "base64/base64.h"
#include "crypto/random.h"
#include "json/codec.h"
#include "uuid/uuid.h"

namespace lmr::crypto {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// EVP takes int lengths; large inputs (documents) go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// AES accepts 16, 24 and 32-byte keys; the key length picks the variant. Each is fetched once:
// an implicit fetch on every use costs more than sealing a small payload.
Result<const EVP_CIPHER*> GcmFor(std::size_t key_size) {
  struct Free {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
  };
  using Cipher = std::unique_ptr<EVP_CIPHER, Free>;
  // Function-local statics are initialised once, even with several threads calling. A failed fetch
  // is remembered as null too, and is reported below on each use of that size.
  static const Cipher k128(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr));
  static const Cipher k192(EVP_CIPHER_fetch(nullptr, "AES-192-GCM", nullptr));
  static const Cipher k256(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  // The decoded length decides, not the key's Alg text. A K that can't be decoded arrives as
  // length 0 and so ends as "invalid key size 0".
  const Cipher* cipher = key_size == 16   ? &k128
                         : key_size == 24 ? &k192
                         : key_size == 32 ? &k256
                                          : nullptr;
  if (cipher == nullptr) return Fail("crypto/aes: invalid key size " + std::to_string(key_size));
  if (!*cipher) return Fail("crypto/aes: AES-GCM is not available");
  return cipher->get();
}

Error CipherFailure() { return Error("cipher: AES-GCM operation failed"); }
Error AuthFailure() { return Error("cipher: message authentication failed"); }

// Returns ciphertext and tag in one buffer: 5 bytes of plaintext give 21 bytes, and an empty
// plaintext gives the 16-byte tag alone.
Result<Bytes> Seal(const EVP_CIPHER* cipher, const SecretBytes& key, ByteView nonce,
                   ByteView plaintext) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // The cipher is set first, then the nonce length, and the key and nonce last, because the length
  // has to be known before the nonce is read.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return Fail(CipherFailure());
  }
  Bytes out(plaintext.size() + kTagSize);
  std::size_t done = 0;
  while (done < plaintext.size()) {
    // An input of 2.5 GiB goes through as 1, 1 and 0.5 GiB, each of which fits an int.
    std::size_t n = std::min(kChunk, plaintext.size() - done);
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data() + done, &len, plaintext.data() + done,
                          static_cast<int>(n)) != 1) {
      return Fail(CipherFailure());
    }
    done += static_cast<std::size_t>(len);
  }
  int len = 0;
  // GCM holds back no bytes for the final call, but the tag can be read only after it. The tag
  // goes right behind the ciphertext.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + done, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out.data() + plaintext.size()) != 1) {
    return Fail(CipherFailure());
  }
  return out;
}

Error BadIV(std::size_t size) {
  return Error("Invalid iv in the message: " + std::to_string(size));
}

}  // namespace

// Returns the key's JSON form, key material included. The plain string it is built in is wiped
// once copied, which leaves the SecretBytes as the copy to look after.
SecretBytes SymmetricKey::Bytes() const {
  std::string text;
  text.reserve(256);  // one allocation, so no copy of the key is left behind by growth
  json::Writer w(text);
  json::Write(w, *this);
  SecretBytes out(text.begin(), text.end());
  OPENSSL_cleanse(text.data(), text.size());
  return out;
}

// Signals a K that is not valid base64url by an empty result, not an error; the callers here pass
// the size to GcmFor, which refuses 0.
SecretBytes SymmetricKey::RawKey() const {
  auto raw = base64::RawURLDecodeStrict(K.view());
  if (!raw) return {};
  SecretBytes out(raw->begin(), raw->end());
  OPENSSL_cleanse(raw->data(), raw->size());
  return out;
}

namespace {

// KID and Enc are copied from the key because Opener::Open compares both with its own key before
// decrypting.
jwk::JwkMessage MessageFor(const SymmetricKey& key, ByteView nonce, const Bytes& sealed) {
  jwk::JwkMessage m;
  m.KID = key.KID;
  m.Enc = key.Alg;
  m.Cty = std::string(jwk::kContentType);
  m.IV = base64::RawURLEncode(nonce.data(), nonce.size());
  m.Data = base64::RawURLEncode(sealed);
  return m;
}

}  // namespace

// Draws a fresh random nonce per call. Reusing a nonce under the same key breaks GCM's secrecy and
// its authentication, so the nonce must not be cached.
Result<jwk::JwkMessage> SymmetricKey::Encrypt(ByteView plaintext) const {
  SecretBytes raw = RawKey();
  auto cipher = GcmFor(raw.size());
  if (!cipher) return Fail(cipher.error());
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return Fail(nonce.error());
  auto sealed = Seal(*cipher, raw, *nonce, plaintext);
  if (!sealed) return Fail(sealed.error());
  return MessageFor(*this, *nonce, *sealed);
}

// Here the caller chooses the nonce and must not repeat it for a key. Its length is checked after
// the key, so a bad key is the error reported when both are wrong.
Result<jwk::JwkMessage> detail::EncryptWithNonce(const SymmetricKey& key, ByteView plaintext,
                                                 ByteView nonce) {
  SecretBytes raw = key.RawKey();
  auto cipher = GcmFor(raw.size());
  if (!cipher) return Fail(cipher.error());
  if (nonce.size() != kNonceSize) return Fail(BadIV(nonce.size()));
  auto sealed = Seal(*cipher, raw, nonce, plaintext);
  if (!sealed) return Fail(sealed.error());
  return MessageFor(key, nonce, *sealed);
}

// The temporary Opener sets up the key for this one message; keep an Opener when many messages
// share a key.
Result<SecretBytes> SymmetricKey::Decrypt(const jwk::JwkMessage& message) const {
  return Opener(*this).Open(message);
}

Result<SecretBytes> SymmetricKey::DecryptRaw(ByteView ciphertext, ByteView nonce) const {
  return Opener(*this).OpenRaw(ciphertext, nonce);
}

Opener::~Opener() { EVP_CIPHER_CTX_free(ctx_); }

// Sets up the context on first use. No nonce is given yet, and GCM's default nonce length of 12
// bytes matches kNonceSize, so no length has to be set.
Status Opener::Keyed() {
  if (keyed_) return {};
  SecretBytes raw = key_.RawKey();
  auto cipher = GcmFor(raw.size());
  if (!cipher) return Fail(cipher.error());
  if (!ctx_) ctx_ = EVP_CIPHER_CTX_new();
  if (!ctx_ || EVP_DecryptInit_ex(ctx_, *cipher, nullptr, raw.data(), nullptr) != 1) {
    return Fail(CipherFailure());
  }
  // Set only after success, so a failed set-up is tried again on the next call with the context
  // already allocated.
  keyed_ = true;
  return {};
}

// On success `text`, ciphertext and tag, holds the plaintext. The buffer wipes itself when
// released, so no partial plaintext outlives a failed check.
Status Opener::OpenInPlace(ByteView nonce, SecretBytes& text) {
  if (nonce.size() != kNonceSize) return Fail(BadIV(nonce.size()));
  // Anything shorter than a tag can't be authentic, and the subtraction below would wrap around.
  // With 21 bytes, size becomes 5.
  if (text.size() < kTagSize) return Fail(AuthFailure());
  std::size_t size = text.size() - kTagSize;
  // A new nonce starts a new message and keeps the key's schedule.
  if (EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return Fail(CipherFailure());
  }
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, text.data() + size, kTagSize);
  std::size_t done = 0;
  while (done < size) {
    std::size_t n = std::min(kChunk, size - done);
    int len = 0;
    // Input and output are the same memory, which GCM allows when they coincide exactly. The bytes
    // written here are unauthenticated until the final call passes.
    if (EVP_DecryptUpdate(ctx_, text.data() + done, &len, text.data() + done,
                          static_cast<int>(n)) != 1) {
      return Fail(CipherFailure());
    }
    done += static_cast<std::size_t>(len);
  }
  int len = 0;
  // The expected tag has to be set before the final call, which does the comparison. A mismatch
  // fails here, and the buffer is not cut down to plaintext.
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx_, text.data() + done, &len) != 1) {
    return Fail(AuthFailure());
  }
  text.resize(size);
  return {};
}

Result<SecretBytes> Opener::Open(const jwk::JwkMessage& message) {
  // Key id and algorithm are compared before anything is decoded, so a message meant for another
  // key gets a clear error rather than an authentication failure.
  if (message.KID != key_.KID) {
    return Fail("Attempting to decrypt message with KID " + message.KID + " using KID " +
                key_.KID + ". Client used wrong Key.");
  }
  if (message.Enc != key_.Alg) {
    return Fail("Wrong algorithm specified in message. Expected " + key_.Alg + ", got " +
                message.Enc);
  }
  // Decoding straight into a SecretBytes lets decryption happen in place, so the plaintext is
  // never in an ordinary buffer.
  SecretBytes text;
  if (Status st = base64::RawURLDecodeInto(message.Data, text); !st) {
    return Fail(st.error());
  }
  if (Status st = Keyed(); !st) return Fail(st.error());
  auto nonce = base64::RawURLDecode(message.IV);
  if (!nonce) return Fail(nonce.error());
  if (Status st = OpenInPlace(*nonce, text); !st) return Fail(st.error());
  return text;
}

Result<SecretBytes> Opener::OpenRaw(ByteView ciphertext, ByteView nonce) {
  if (Status st = Keyed(); !st) return Fail(st.error());
  // Checked ahead of the copy so that a bad nonce does not cost duplicating a large ciphertext;
  // OpenInPlace tests it again for Open's sake.
  if (nonce.size() != kNonceSize) return Fail(BadIV(nonce.size()));
  // Decryption overwrites its buffer, so it works on a copy and the caller's ciphertext stays
  // intact.
  SecretBytes text(ciphertext.begin(), ciphertext.end());
  if (Status st = OpenInPlace(nonce, text); !st) return Fail(st.error());
  return text;
}

SymmetricKey NewSymmetricKey(std::string_view kid, ByteView raw) {
  SymmetricKey key;
  key.Alg = std::string(kAlgA256GCM);
  key.KID = std::string(kid);
  std::string k = base64::RawURLEncode(raw.data(), raw.size());
  // K must take the text before k is wiped on the next line, or it would hold zeros.
  key.K = SecretText(k);
  OPENSSL_cleanse(k.data(), k.size());
  key.KeyOps = {"encrypt", "decrypt"};
  key.Ext = true;
  key.Kty = "oct";
  return key;
}

SymmetricKey NewSessionSymmetricKey(std::string_view kid, ByteView raw) {
  return NewSymmetricKey(kid, raw);
}

Result<SymmetricKey> NewRandomSymmetricKeyWithKID(std::string_view kid) {
  // 32 bytes select AES-256 in GcmFor, in line with the A256GCM label that NewSymmetricKey sets.
  auto raw = RandomBytes(32);
  if (!raw) return Fail(raw.error());
  return NewSymmetricKey(kid, *raw);
}

Result<SymmetricKey> NewRandomSymmetricKey() {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  return NewRandomSymmetricKeyWithKID(id->Short());
}

}  // namespace lmr::crypto

LMR_JSON_CODEC_DEFINE(lmr::crypto::SymmetricKey);
