// One-time-password URLs and bare secrets: whatever is accepted yields a code of at least the
// asked number of decimal digits at any time, and that code validates.
#include "fuzz_util.h"
#include "totp/totp.h"

namespace {

void Exercise(const lmr::Result<lmr::totp::Generator>& g, std::string_view input) {
  if (!g) return;
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{59}, std::int64_t{1111111109},
                         std::int64_t{20000000000}, std::int64_t{-1}}) {
    auto code = g->Generate(t);
    LMR_FUZZ_CHECK(code.has_value(), input);
    LMR_FUZZ_CHECK(code->size() >= g->Digits(), *code);
    for (char c : *code) LMR_FUZZ_CHECK(c >= '0' && c <= '9', *code);
    LMR_FUZZ_CHECK(g->Validate(*code, t), *code);
  }
  LMR_FUZZ_CHECK(g->GetPeriod() > 0, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  std::string_view text = fuzz::AsText(data, size);
  Exercise(totp::NewGenerator(text), text);
  Exercise(totp::NewGeneratorFromURL(text), text);
  if (size > 0) {
    // The first byte picks the parameters of a bare secret.
    auto alg = static_cast<totp::Hash>(data[0] % 3);
    unsigned digits = (data[0] >> 2) % 12;
    unsigned period = data[0] >> 6;
    Exercise(totp::NewGeneratorFromSecret(text.substr(1), alg, digits, period), text);
  }
  return 0;
}
