/*
 * Keeps one process-wide argument list with a scan limit, and answers each flag lookup by walking
 * that range from the front. SetProcessArgs replaces the list and resets the limit, so
 * EndFlagsAtDoubleDashFor has to be called after it. Values are returned as copies and outlive a
 * later change of the list.
 */
#include "flag/flag.h"

#include <algorithm>
#include <span>
#include <utility>

#include "platform/platform.h"
#include "text/unicode.h"

namespace lmr::flag {
namespace {
std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}

// How many of Args() the scan reads: all of them unless EndFlagsAtDoubleDashFor cut it short.
std::size_t& FlagEnd() {
  static std::size_t end = 0;
  return end;
}

std::span<const std::string> FlagArgs() {
  return std::span<const std::string>(Args()).first(std::min(FlagEnd(), Args().size()));
}
}  // namespace

void SetProcessArgs(std::vector<std::string> args) {
  Args() = std::move(args);
  FlagEnd() = Args().size();
}

void EndFlagsAtDoubleDashFor(std::string_view command) {
  const std::vector<std::string>& args = Args();
  // Starts past the program path. An empty argument or "--" also ends the search, and neither
  // equals a command such as `run`.
  std::size_t i = 1;
  while (i < args.size() && args[i] != "--" && !args[i].empty() && args[i].front() == '-') ++i;
  if (i >= args.size() || args[i] != command) return;
  // For {"lmr", "run", "x", "--", "cmd"} the limit becomes 3. Without a "--", find gives the end
  // and the whole list stays in range.
  FlagEnd() = static_cast<std::size_t>(
      std::find(args.begin() + static_cast<std::ptrdiff_t>(i), args.end(), "--") - args.begin());
}

void SetProcessArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  SetProcessArgs(std::move(args));
}

const std::vector<std::string>& ProcessArgs() { return Args(); }

void HideSecretFlags(std::span<const Flag* const> secret) {
  std::span<const std::string> args = FlagArgs();
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (const Flag* flag : secret) {
      auto value = flagValueIfMatchesName(args[i], flag->Name);
      if (value && !value->empty()) {
        // The value is the tail of the argument, so the size difference is its offset:
        // "--session=abc" gives 13 - 3 = 10.
        platform::HideArgument(i, args[i], args[i].size() - value->size());
      }
    }
  }
}

std::optional<std::string> flagValueIfMatchesName(std::string_view arg, std::string_view name) {
  if (arg.empty() || arg.front() != '-') return std::nullopt;
  // An argument of dashes alone leaves an empty key, which matches only an empty name.
  std::size_t start = arg.find_first_not_of('-');
  std::string_view rest = start == std::string_view::npos ? std::string_view{} : arg.substr(start);
  std::string_view key = rest;
  std::string_view value;
  // Splits at the first "=", so "--title=a=b" yields "a=b".
  if (std::size_t eq = rest.find('='); eq != std::string_view::npos) {
    key = rest.substr(0, eq);
    value = rest.substr(eq + 1);
  }
  if (!text::EqualFold(key, name)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> CheckFlag(std::string_view name) {
  for (const std::string& arg : FlagArgs()) {
    // An empty value counts as a match too: "--vault" ahead of "--vault=x" answers "".
    if (auto value = flagValueIfMatchesName(arg, name)) return value;
  }
  return std::nullopt;
}

std::string GetFlag(std::string_view name) { return CheckFlag(name).value_or(""); }

std::optional<std::string> CheckFlag(const Flag& flag) { return CheckFlag(flag.Name); }

std::string GetFlag(const Flag& flag) { return GetFlag(flag.Name); }

std::vector<std::string> ArgsNoFlags(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    // Empty arguments are kept as positional; testing for them first also keeps front() off an
    // empty string.
    if (arg.empty() || arg.front() != '-') out.push_back(arg);
  }
  return out;
}

}  // namespace lmr::flag
