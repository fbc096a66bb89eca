#include "seal.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "base64/base64.h"
#include "json/json.h"
#include "wire.h"

namespace lmr::devserver {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

}  // namespace

Result<std::string> Seal(const SecretBytes& key, std::string_view kid, std::string_view plaintext) {
  if (key.size() != 32) return Fail("seal: the session key must be 32 bytes");
  Bytes nonce(kNonceSize);
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return Fail("seal: no random bytes");
  Ctx ctx(EVP_CIPHER_CTX_new());
  Bytes out(plaintext.size() + kTagSize);
  int len = 0;
  int total = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &len,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1) {
    return Fail("seal: AES-GCM failed");
  }
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + plaintext.size()) != 1) {
    return Fail("seal: AES-GCM failed");
  }
  SealedMessage msg;
  msg.kid = std::string(kid);
  msg.enc = "A256GCM";
  msg.cty = "q9+jwk+json";
  msg.iv = base64::RawURLEncode(nonce);
  msg.data = base64::RawURLEncode(out);
  return json::Marshal(msg);
}

Result<SecretString> Open(const SecretBytes& key, std::string_view kid, std::string_view body) {
  auto msg = json::Unmarshal<SealedMessage>(body);
  if (!msg) return Fail(msg.error());
  if (msg->kid != kid) {
    return Fail("Attempting to decrypt message with KID " + msg->kid + " using KID " +
                std::string(kid) + ". Client used wrong Key.");
  }
  if (msg->enc != "A256GCM") return Fail("Wrong algorithm specified in message");
  auto data = base64::RawURLDecode(msg->data);
  auto nonce = base64::RawURLDecode(msg->iv);
  if (!data || !nonce) return Fail("open: bad base64");
  if (nonce->size() != kNonceSize) return Fail("Invalid iv in the message: " + std::to_string(nonce->size()));
  if (data->size() < kTagSize || key.size() != 32) return Fail("cipher: message authentication failed");
  std::size_t n = data->size() - kTagSize;
  SecretString out(n, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce->data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, data->data(),
                        static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, data->data() + n) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &len) != 1) {
    return Fail("cipher: message authentication failed");
  }
  return out;
}

}  // namespace lmr::devserver
