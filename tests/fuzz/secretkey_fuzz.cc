// Secret Key parsing, as a user types the key: what parses prints in dashed form, that form
// parses back to the same key, and the key derives its 32 bytes.
#include "crypto/secretkey.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  auto sk = crypto::NewSecretKey(fuzz::AsText(data, size));
  if (!sk) return 0;
  std::string printed = sk->String();
  LMR_FUZZ_CHECK(sk->Format().size() == 2 && sk->UUID().size() == 6, printed);
  LMR_FUZZ_CHECK(sk->Key().size() == (sk->Format() == "A2" ? 25u : 26u), printed);
  for (char c : sk->Key()) {
    LMR_FUZZ_CHECK(crypto::kSecretKeyAlphabet.find(c) != std::string_view::npos, printed);
  }
  auto again = crypto::NewSecretKey(printed);
  LMR_FUZZ_CHECK(again && *again == *sk, printed);
  auto derived = sk->HKDF();
  LMR_FUZZ_CHECK(derived && derived->size() == 32, printed);
  return 0;
}
