/*
 * Declares the encode command as a Command subclass that inherits its base's constructors and
 * overrides Run, Help and Synopsis.
 */
#pragma once

#include "command/command.h"

namespace lmr::command {

// lmr encode
class EncodeCommand : public Command {
 public:
  using Command::Command;
  int Run(const std::vector<std::string>& args) override;
  std::string Help() const override;
  std::string Synopsis() const override;
};

}  // namespace lmr::command
