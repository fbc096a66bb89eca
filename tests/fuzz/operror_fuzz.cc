// Answers of the service mapped to errors: any status and body give either success (only a
// 200 answer whose body carries no error code) or an error with a code.
#include "fuzz_util.h"
#include "server/errors/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  if (size < 2) return 0;
  const errors::DownloadLocator locator = [] {
    return std::optional<std::string>("https://example.test/");
  };
  // Mostly the statuses the service uses, sometimes any value at all.
  int status = data[0] < 0xf0 ? 200 + (data[0] << 8 | data[1]) % 400
                              : static_cast<int>(static_cast<std::int16_t>(data[0] << 8 | data[1]));
  std::string_view body = fuzz::AsText(data + 2, size - 2);
  auto err = errors::IsOpError(status, body, locator);
  if (!err) {
    LMR_FUZZ_CHECK(status == 200, body);
    return 0;
  }
  LMR_FUZZ_CHECK(err->HasCode(), err->Text());
  if (status != 200)
    LMR_FUZZ_CHECK(
        err->Code() == status || status == 404 || status == 409 || status == 429 || status == 443,
        err->Text());
  (void)err->Text();
  return 0;
}
