#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "server/action/documents.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kListDocumentsVault{"vault", "<vault>",
                                         "list only the documents of this vault, by UUID or name"};

Status ListDocuments(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto documents = action::GetDocuments(client, flag::GetFlag(kListDocumentsVault));
  if (!documents) return Fail(documents.error());
  ctx.Out << json::Marshal(*documents) << "\n";
  return {};
}

}  // namespace

const CommandRow kListDocuments = {
    .Name = "list documents",
    .Synopsis = "Get a list of documents.",
    .Help = R"(usage: lmr list documents [--vault=<vault>]

Returns a list of documents.

Specifiy <vault> by UUID or name. If no vault is specified, the documents in all vaults are listed.)",
    .Needs = Need::kSession,
    .Flags = {&kListDocumentsVault},
    .Run = ListDocuments,
};

}  // namespace lmr::command
