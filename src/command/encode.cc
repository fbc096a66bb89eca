#include "command/encode.h"

#include "base64/base64.h"
#include "command/userinput.h"

namespace lmr::command {

std::string EncodeCommand::Synopsis() const { return "Encode the JSON needed to create an item."; }

std::string EncodeCommand::Help() const {
  return TrimHelp(R"(usage: lmr encode

Encodes the JSON required to create an item. Returns base64url encoded bytes
from standard input.

See also:

   lmr get template
   lmr create item)");
}

int EncodeCommand::Run(const std::vector<std::string>&) {
  auto text = readFromPipe();
  if (!text) return ReturnError(text.error());
  Out() << base64::RawURLEncode(*text) << '\n';
  return 0;
}

}  // namespace lmr::command
