// What every command shares: the CommandMeta that carries the logger, the command contract the
// dispatcher calls, and ReturnError, the one way a failing command picks its exit status.
#pragma once

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "util/error.h"

namespace lmr::command {

// A Run result that asks the dispatcher to print the command's help and exit with 1.
inline constexpr int kRunResultHelp = -18511;

// The one per-process object every command refers to.
class CommandMeta {
 public:
  explicit CommandMeta(log::LMRLogger logger) : Log(std::move(logger)) {}

  // Logs the error, repeats it on standard error unless the log already goes to standard
  // output, and returns the exit status: the code of an error that has one, else 1. A code
  // that the shell would see as 0 (0 or a multiple of 256) gives 1, so a failure never reads
  // as success.
  int ReturnError(const Error& err);

  log::LMRLogger Log;
  // Where results go (standard output) and where ReturnError repeats errors (standard
  // error); tests replace them.
  std::ostream* Out = &std::cout;
  std::FILE* ErrorOutput = stderr;
};

// The exit status for an error; see CommandMeta::ReturnError.
int ExitStatusFor(const Error& err);

class Command {
 public:
  explicit Command(std::shared_ptr<CommandMeta> meta) : meta_(std::move(meta)) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Runs with the arguments that follow the command's name; returns the exit status.
  virtual int Run(const std::vector<std::string>& args) = 0;
  // The help text, without leading or trailing white space.
  virtual std::string Help() const = 0;
  // The one-line summary shown in listings.
  virtual std::string Synopsis() const = 0;

  int ReturnError(const Error& err) { return meta_->ReturnError(err); }

 protected:
  CommandMeta& Meta() { return *meta_; }
  const log::LMRLogger& Log() const { return meta_->Log; }
  std::ostream& Out() { return *meta_->Out; }
  // Ends a command whose work is not part of this build.
  int NotBuilt(std::string_view name);

 private:
  std::shared_ptr<CommandMeta> meta_;
};

// A help text with leading and trailing white space removed.
std::string TrimHelp(std::string_view text);

}  // namespace lmr::command
