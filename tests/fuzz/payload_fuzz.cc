// The encrypted payload: parsing, and opening with a symmetric key and with a public key. The
// first byte picks whether the payload's key id is replaced by the opening key's (so opening
// gets past the key check and reads the nonce and ciphertext) and which key opens it.
#include "crypto/jwk/message.h"
#include "crypto/jwk/rsaoaep.h"
#include "crypto/symmetrickey.h"
#include "fuzz_util.h"
#include "json/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  if (size < 1) return 0;
  static const crypto::SymmetricKey key = crypto::NewSymmetricKey("fuzzkid", Bytes(32, 0x11));
  static const crypto::SymmetricKey short_key = crypto::NewSymmetricKey("fuzzkid", Bytes(7, 0x11));
  std::string_view text = fuzz::AsText(data + 1, size - 1);
  auto message = jwk::InitJwkMessage(text);
  if (!message) {
    // Raw ciphertext with a nonce kept apart, as document contents are opened.
    auto parts = fuzz::Split(text, '\0', 2);
    Bytes nonce(parts[0].begin(), parts[0].end());
    Bytes ciphertext;
    if (parts.size() > 1) ciphertext.assign(parts[1].begin(), parts[1].end());
    auto opened = key.DecryptRaw(ciphertext, nonce);
    LMR_FUZZ_CHECK(!opened, "forged ciphertext opened");
    return 0;
  }
  (void)json::Marshal(*message);
  (void)json::Marshal(message->ToMapStringInterface());
  if (data[0] & 1) {
    message->KID = key.KID;
    message->Enc = key.Alg;
  }
  const crypto::SymmetricKey& opener = (data[0] & 2) ? short_key : key;
  auto opened = opener.Decrypt(*message);
  LMR_FUZZ_CHECK(!opened, "forged payload opened");
  jwk::PubKey pub;
  pub.KID = message->KID;
  pub.Alg = jwk::RsaOaepAlg::kRsaOaep;
  LMR_FUZZ_CHECK(!pub.Decrypt(*message), "public key opened a payload");
  return 0;
}
