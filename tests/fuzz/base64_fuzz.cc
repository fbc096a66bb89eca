// The base64url decoders: the lenient one for received values, the strict unpadded one and the
// padded one. Whatever a strict decoder accepts, the lenient one reads the same way, and every
// encoding reads back to its bytes.
#include "base64/base64.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  std::string_view text = fuzz::AsText(data, size);
  auto lenient = base64::RawURLDecode(text);
  auto strict = base64::RawURLDecodeStrict(text);
  auto padded = base64::URLDecode(text);
  if (strict) LMR_FUZZ_CHECK(lenient && *lenient == *strict, text);
  if (padded) LMR_FUZZ_CHECK(lenient && *lenient == *padded, text);
  if (strict && padded) LMR_FUZZ_CHECK(size % 4 == 0, text);
  // Canonical text: an accepted value re-encodes to the same text unless unused low bits were set.
  if (strict) {
    std::string again = base64::RawURLEncode(*strict);
    LMR_FUZZ_CHECK(again.size() == text.size(), text);
  }

  Bytes bytes(data, data + size);
  std::string raw = base64::RawURLEncode(bytes);
  std::string pad = base64::URLEncode(bytes);
  LMR_FUZZ_CHECK(raw.find('=') == std::string::npos, raw);
  LMR_FUZZ_CHECK(pad.size() % 4 == 0 && pad.compare(0, raw.size(), raw) == 0, pad);
  auto r1 = base64::RawURLDecodeStrict(raw);
  auto r2 = base64::RawURLDecode(raw);
  auto r3 = base64::URLDecode(pad);
  auto r4 = base64::RawURLDecode(pad);
  LMR_FUZZ_CHECK(r1 && *r1 == bytes, raw);
  LMR_FUZZ_CHECK(r2 && *r2 == bytes, raw);
  LMR_FUZZ_CHECK(r3 && *r3 == bytes, pad);
  LMR_FUZZ_CHECK(r4 && *r4 == bytes, pad);
  return 0;
}
