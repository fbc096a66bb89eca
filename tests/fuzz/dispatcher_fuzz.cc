// The dispatcher's scan of the argument list (arguments separated by NUL bytes) and shell
// completion, over the program's command names with stand-in commands: whatever the
// arguments, a run ends with a status, a selected command receives exactly the arguments
// after its name, and completion only offers names that exist.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "cli/dispatcher.h"
#include "fuzz_util.h"

namespace {

// A stand-in command's row and a record of how it was run.
struct StandIn {
  lmr::command::CommandRow row;
  bool ran = false;
  std::vector<std::string> got;
};

constexpr const char* kNames[] = {"add",          "create",       "create document", "create group",
                                  "create item",  "create vault", "delete",          "delete group",
                                  "delete item",  "delete trash", "delete user",     "delete vault",
                                  "edit",         "edit group",   "edit user",       "encode",
                                  "get",          "get account",  "get document",    "get group",
                                  "get item",     "get template", "get totp",        "get user",
                                  "get vault",    "list",         "list documents",  "list events",
                                  "list groups",  "list items",   "list templates",  "list users",
                                  "list vaults",  "reactivate",   "remove",          "signin",
                                  "signout",      "suspend",      "update",          "create user",
                                  "confirm user", "accept user"};

std::map<std::string, std::unique_ptr<StandIn>>& Objects() {
  static std::map<std::string, std::unique_ptr<StandIn>> objects;
  return objects;
}

// A home with no shell start-up files, so completion install and removal never touch a real one.
const std::string& EmptyHome() {
  static const std::string home = [] {
    char tmpl[] = "/tmp/lmr-dispatcher-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    return std::string(dir);
  }();
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lmr;
  if (size < 1) return 0;
  std::ostringstream out;
  cli::CLI c;
  c.Name = "lmr";
  c.Version = "0.5.5";
  c.HelpWriter = &out;
  c.HomeDir = EmptyHome();
  c.ConfigHome = EmptyHome();
  c.BinaryPath = "/usr/bin/lmr";
  for (const char* name : kNames) {
    auto& obj = Objects()[name];
    obj = std::make_unique<StandIn>();
    obj->row = {.Name = name, .Synopsis = "stand-in", .Help = "Stand-in."};
    c.Commands.push_back(&obj->row);
  }
  c.RunCommand = [](const command::CommandRow& row, const std::vector<std::string>& args) {
    StandIn& obj = *Objects().at(std::string(row.Name));
    obj.ran = true;
    obj.got = args;
    return 0;
  };
  auto rest = fuzz::AsText(data + 1, size - 1);

  if (data[0] & 1) {
    // Completion: the rest is the command line, the first byte the cursor.
    c.HasCompletionLine = true;
    c.CompletionLine = std::string(rest);
    c.CompletionPoint = data[0] >> 1;
    auto status = cli::Run(c);
    LMR_FUZZ_CHECK(status && *status == 0, rest);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      bool known = line.starts_with("-");
      for (const char* name : kNames) {
        std::string_view n(name);
        // A whole name, a first word, or the second word of a two-word name.
        known = known || n == line || n.starts_with(line + " ") || n.ends_with(" " + line);
      }
      LMR_FUZZ_CHECK(known, line);
    }
    return 0;
  }

  c.Args = fuzz::Split(rest, '\0', 32);
  auto status = cli::Run(c);
  StandIn* ran = nullptr;
  std::string ran_name;
  for (auto& [name, obj] : Objects()) {
    if (obj->ran) {
      LMR_FUZZ_CHECK(ran == nullptr, name);
      ran = obj.get();
      ran_name = name;
    }
  }
  if (ran == nullptr) return 0;
  LMR_FUZZ_CHECK(status && *status == 0, ran_name);
  // The command's arguments are the tail of the list.
  LMR_FUZZ_CHECK(ran->got.size() < c.Args.size(), ran_name);
  for (std::size_t i = 0; i < ran->got.size(); ++i) {
    LMR_FUZZ_CHECK(ran->got[i] == c.Args[c.Args.size() - ran->got.size() + i], ran_name);
  }
  return 0;
}
