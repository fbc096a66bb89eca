// `run`: a program started in lmr's place with an item's fields in its environment, so that a
// script hands secrets to a program without a shell or jq in between. Everything after "--" is
// the program's: lmr reads none of it as its own flags (see flag::EndFlagsAtDoubleDashFor).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "command/get_item.h"
#include "command/table.h"
#include "flag/flag.h"
#include "local/decryptedvaultitem.h"
#include "local/itemfields.h"
#include "platform/platform.h"
#include "util/bytes.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

// The program and its arguments: what follows the first "--".
std::span<const std::string> ProgramPart(const std::vector<std::string>& args) {
  auto dash = std::find(args.begin(), args.end(), "--");
  if (dash == args.end()) return {};
  return {dash + 1, args.end()};
}

// The item must come before "--", and a program after it.
Status CheckRun(const Context& ctx) {
  auto dash = std::find(ctx.Args.begin(), ctx.Args.end(), "--");
  std::vector<std::string> own =
      flag::ArgsNoFlags(std::vector<std::string>(ctx.Args.begin(), dash));
  if (own.empty()) return Fail("Missing argument: <item>");
  if (ProgramPart(ctx.Args).empty()) return Fail("Missing argument: <command>");
  if (own.size() > 1) return Fail("Unexpected argument before --: " + Quote(own[1]));
  return {};
}

Status Run(Context& ctx) {
  auto item = LookUpItem(ctx);
  if (!item) return Fail(item.error());

  // One "NAME=value" per field, the first field of a name winning; each ends in the NUL byte
  // that exec reads up to.
  std::vector<SecretString> fields;
  std::set<std::string> names;
  for (const local::ItemField& field : local::FieldsOf(*item)) {
    std::string name = local::VariableName(field);
    if (name.empty() || !names.insert(name).second) continue;
    SecretString entry;
    entry.reserve(name.size() + field.Value.size() + 2);
    entry.append(name).append("=").append(field.Value).push_back('\0');
    fields.push_back(std::move(entry));
  }
  local::WipeDetails(*item);

  // lmr's own environment, but for the variables a field sets.
  std::vector<const char*> env;
  for (std::string_view entry : platform::EnvironmentEntries()) {
    if (!names.count(std::string(entry.substr(0, entry.find('='))))) env.push_back(entry.data());
  }
  for (const SecretString& entry : fields) env.push_back(entry.data());

  std::span<const std::string> program = ProgramPart(ctx.Args);
  ctx.Out.flush();
  const int err = platform::Exec(program, env);
  // Still here: nothing was started, and the entries are wiped as they go.
  if (err == ENOENT) ctx.FailureExitStatus = 127;
  return Fail("cannot run " + Quote(program.front()) + ": " + std::strerror(err));
}

}  // namespace

const CommandRow kRun = {
    .Name = "run",
    .Synopsis = "Run a command with an item's fields in its environment.",
    .Help = R"(usage: lmr run <item> [--vault=<vault>] -- <command> [<args>...]

Runs <command> in place of lmr, without a shell, with lmr's environment and one
variable for each field of the item. A variable's name is the field's
designation or title (or its name), upper-cased, with each run of characters
other than A-Z and 0-9 made one "_" and a leading digit preceded by "_":
USERNAME, PASSWORD, ONE_TIME_PASSWORD. The first field of a name wins, and a
field's variable replaces lmr's own of that name. The exit status is the
command's.

Specify <item> by UUID, name, or domain. Optionally, specify <vault> by UUID or
name. Everything after "--" belongs to <command>: lmr reads no flag there.)",
    .Needs = Need::kItemSearch,
    .NeedsFor = ItemLookupNeeds,
    .Arguments = {"<item>"},
    .Flags = {&kGetItemVault, &kGetItemIncludeTrash},
    .When = CheckArguments::kBeforeSession,
    .Check = CheckRun,
    .Run = Run,
};

}  // namespace lmr::command
