#include "command/command.h"

namespace lmr::command {

const flag::Flag kSessionFlag{"session", "<sessiontoken>", "the session token to use"};
const flag::Flag kAccountFlag{"account", "<subdomain>",
                              "the account whose session token to use, by its shorthand"};

int ExitStatusFor(const Error& err) {
  if (!err.HasCode()) return 1;
  int code = err.Code();
  // Only the low 8 bits reach the parent; a code that would arrive as 0 would read as success.
  if ((code & 0xff) == 0) return 1;
  return code;
}

int CommandMeta::ReturnError(const Error& err) {
  Log.LogErr(err);
  if (Log.Flags().Output != log::kStdout) {
    // The logger keeps this destination afterwards, so later lines go there too.
    Log.SetOutput(ErrorOutput);
    Log.LogErr(err);
  }
  return ExitStatusFor(err);
}

Status RequireArguments(const std::vector<std::string>& given,
                        std::span<const std::string_view> names) {
  // An empty name ends the list: rows hold four slots and leave unused ones empty.
  for (std::size_t i = 0; i < names.size() && !names[i].empty(); ++i) {
    if (given.size() <= i) return Fail("Missing argument: " + std::string(names[i]));
  }
  return {};
}

std::string TrimHelp(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  std::size_t begin = text.find_first_not_of(kSpace);
  // Without this return, substr would throw on npos for blank text.
  if (begin == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(kSpace);
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace lmr::command
