#pragma once

#include <cstdint>
#include <string_view>

#include "command/command.h"

namespace lmr::command {

// The event ID as typed: a signed decimal 64-bit number with an optional sign; anything else,
// out-of-range numbers included, is 0.
std::int64_t ParseEventID(std::string_view text);

// lmr list events
class ListEventsCommand : public Command {
 public:
  using Command::Command;
  int Run(const std::vector<std::string>& args) override;
  std::string Help() const override;
  std::string Synopsis() const override;
};

}  // namespace lmr::command
