// The flag scanner over an argument list of any content (arguments separated by NUL bytes, the
// first line naming the flag looked up): lookup and positional arguments agree with each other.
#include "flag/flag.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  auto parts = fuzz::Split(fuzz::AsText(data, size), '\0', 64);
  std::string name = parts[0];
  std::vector<std::string> args(parts.begin(), parts.end());
  args[0] = "lmr";
  flag::SetProcessArgs(args);

  for (std::string_view n :
       {std::string_view(name), std::string_view("session"), std::string_view("account"),
        std::string_view("vault"), std::string_view("ſession")}) {
    auto checked = flag::CheckFlag(n);
    LMR_FUZZ_CHECK(flag::GetFlag(n) == checked.value_or(""), n);
    bool any = false;
    for (const std::string& arg : args) {
      if (auto v = flag::flagValueIfMatchesName(arg, n)) {
        LMR_FUZZ_CHECK(arg.front() == '-', arg);
        LMR_FUZZ_CHECK(arg.size() >= v->size() && arg.ends_with(*v), arg);
        if (!any) LMR_FUZZ_CHECK(checked && *checked == *v, arg);
        any = true;
      }
    }
    LMR_FUZZ_CHECK(any == checked.has_value(), n);
  }

  auto positional = flag::ArgsNoFlags(args);
  std::size_t flags = 0;
  for (const std::string& arg : args) flags += !arg.empty() && arg.front() == '-';
  LMR_FUZZ_CHECK(positional.size() + flags == args.size(), name);
  for (const std::string& p : positional) LMR_FUZZ_CHECK(p.empty() || p.front() != '-', p);
  return 0;
}
