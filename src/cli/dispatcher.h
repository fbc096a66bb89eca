// The command dispatcher: selects a command by the longest registered name, prints the help
// listings and the version, answers shell completion and installs it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "command/command.h"
#include "util/error.h"

namespace lmr::cli {

// Runs a selected row with the arguments after its name; returns the exit status.
using CommandRunner =
    std::function<int(const command::CommandRow& row, const std::vector<std::string>& args)>;

struct CLI {
  std::string Name;               // program name used in help, "lmr"
  std::string Version;            // printed by --version; empty disables the flag
  std::vector<std::string> Args;  // process arguments without the program path
  // The command table; names of one word or two words joined by one space.
  std::vector<const command::CommandRow*> Commands;
  CommandRunner RunCommand;
  std::ostream* HelpWriter = nullptr;  // help, version and completions

  // Shell completion. Unset values come from the environment and the platform.
  std::string HomeDir;             // where ~/.bashrc and ~/.zshrc live
  std::string ConfigHome;          // XDG_CONFIG_HOME; fish's config.fish is below it
  std::string BinaryPath;          // absolute path of the program, for the completion hook
  bool HasCompletionLine = false;  // when set, CompletionLine/Point replace COMP_LINE/COMP_POINT
  std::string CompletionLine;
  std::size_t CompletionPoint = 0;
};

// Runs the dispatcher; the status, or an error for a failed completion install or removal.
Result<int> Run(CLI& cli);

// Completion candidates for the command line `line` (the shell's COMP_LINE cut at the cursor):
// command names, the program's own flags, and after a command's name "-help" and the flags its
// row declares ("--vault=", "--include-trash").
std::vector<std::string> Complete(const CLI& cli, std::string_view line);

// The hook lines written into each shell's start-up file.
std::string BashHook(const std::string& binary, const std::string& name);
std::string ZshHook(const std::string& binary, const std::string& name);
std::string FishHook(const std::string& binary, const std::string& name);

}  // namespace lmr::cli
