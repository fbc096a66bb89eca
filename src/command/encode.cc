/*
 * Reads piped input and writes it as one base64url line, the two bytes {} giving e30. The text is
 * encoded as read, and nothing here checks that it is JSON.
 */
#include "base64/base64.h"
#include "command/table.h"
#include "command/userinput.h"

namespace lmr::command {

namespace {

Status Encode(Context& ctx) {
  auto text = readFromPipe();
  if (!text) return Fail(text.error());
  ctx.Out << base64::RawURLEncode(*text) << '\n';
  return {};
}

}  // namespace

const CommandRow kEncode = {
    .Name = "encode",
    .Synopsis = "Encode the JSON needed to create an item.",
    .Help = R"(usage: lmr encode

Encodes the JSON required to create an item. Returns base64url encoded bytes
from standard input.

See also:

   lmr get template
   lmr create item)",
    .Needs = Need::kNothing,
    .Run = Encode,
};

}  // namespace lmr::command
