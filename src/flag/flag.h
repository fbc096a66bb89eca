// Flag lookup by name over the whole process argument list. A flag is "-name", "--name" (any
// number of dashes), optionally followed by "=value"; names compare under Unicode simple case
// folding. The code that reads a flag declares it (a Flag), so that completion and the manual
// page know it too; the declaration changes nothing in how the flag is found: any argument
// anywhere may name it, and no argument is refused for naming none.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::flag {

// A flag as the code that reads it declares it.
struct Flag {
  std::string_view Name;  // without the dashes: "vault"
  // The value as help texts write it: a name to fill in ("<vault>") or the one word the flag
  // knows ("raw"); empty for a flag that takes no value.
  std::string_view Value;
  std::string_view Help;  // one line, lower case, no full stop
  constexpr bool TakesValue() const { return !Value.empty(); }
};

// Sets the argument list that GetFlag and CheckFlag scan: the full process arguments, program
// path first. Called once by main; tests call it to stage arguments.
void SetProcessArgs(std::vector<std::string> args);
void SetProcessArgs(int argc, const char* const* argv);
const std::vector<std::string>& ProcessArgs();

// For a command that hands the arguments after "--" to a program it starts (`run`): when the
// command line names `command`, GetFlag, CheckFlag and HideSecretFlags stop at the first "--"
// after it, so nothing meant for that program is taken as lmr's own. The command is found as
// the dispatcher finds it: the first argument that does not begin with "-", before any "--".
void EndFlagsAtDoubleDashFor(std::string_view command);

// Overwrites, in the process's own argument memory, the values of `secret` (--session), so
// other users of the machine no longer read them in the process list. GetFlag and CheckFlag
// still answer them from the list SetProcessArgs kept.
void HideSecretFlags(std::span<const Flag* const> secret);

// The value of the first argument that names the flag, or "" when none does.
std::string GetFlag(std::string_view name);
// The value of the first argument that names the flag, or nothing when the flag is absent, so
// that an absent flag can be told from one given with an empty value.
std::optional<std::string> CheckFlag(std::string_view name);
// The same, for a declared flag.
std::string GetFlag(const Flag& flag);
std::optional<std::string> CheckFlag(const Flag& flag);
// The arguments that do not begin with "-", in their order.
std::vector<std::string> ArgsNoFlags(const std::vector<std::string>& args);

// The value `arg` gives for flag `name`, or nothing when `arg` is not that flag.
std::optional<std::string> flagValueIfMatchesName(std::string_view arg, std::string_view name);

}  // namespace lmr::flag
