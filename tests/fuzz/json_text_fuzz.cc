// The JSON text reader against nlohmann's own parser, which serves as the reference: both accept
// exactly the same texts and read them to equal values. Texts nested past the reader's depth
// bound, and texts holding a NUL byte, are the allowed differences.
#include <nlohmann/json.hpp>

#include "fuzz_util.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  std::string_view text = fuzz::AsText(data, size);
  auto ours = json::Parse(text);
  // The reference reads a NUL byte as the end of the input; JSON has no place for one outside
  // a string, and raw control bytes are not allowed inside one either.
  if (text.find('\0') != std::string_view::npos) {
    LMR_FUZZ_CHECK(!ours.has_value(), "a text with a NUL byte accepted");
    return 0;
  }
  auto reference = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!ours && ours.error().Message().ends_with("nested too deeply")) return 0;
  LMR_FUZZ_CHECK(ours.has_value() == !reference.is_discarded(),
                 ours ? std::string("accepted, the reference refuses") : ours.error().Message());
  if (ours) LMR_FUZZ_CHECK(*ours == reference, ours->dump() + "\n  " + reference.dump());
  return 0;
}
