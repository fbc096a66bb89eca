#include "totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base32/base32.h"

namespace lmr::devserver {

std::string TOTPCode(std::string_view base32_secret, std::int64_t unix_time, int digits) {
  std::string text;
  for (char ch : base32_secret) {
    if (ch != ' ' && ch != '-') text += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  auto key = base32::StdDecode(text);
  if (!key || digits < 1 || digits > 9) return "";
  std::uint64_t counter = static_cast<std::uint64_t>(unix_time) / 30;
  unsigned char msg[8];
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char mac[20];
  unsigned int len = 0;
  if (HMAC(EVP_sha1(), key->data(), static_cast<int>(key->size()), msg, sizeof msg, mac, &len) == nullptr) {
    return "";
  }
  int offset = mac[19] & 0x0f;
  std::uint32_t bin = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                      (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                      (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  std::uint32_t mod = 1;
  for (int i = 0; i < digits; ++i) mod *= 10;
  std::string code = std::to_string(bin % mod);
  return std::string(static_cast<std::size_t>(digits) - code.size(), '0') + code;
}

bool CheckTOTP(std::string_view base32_secret, int digits, std::string_view code) {
  std::int64_t now = std::time(nullptr);
  for (std::int64_t step : {-30, 0, 30}) {
    std::string want = TOTPCode(base32_secret, now + step, digits);
    if (!want.empty() && want.size() == code.size() &&
        CRYPTO_memcmp(want.data(), code.data(), code.size()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace lmr::devserver
