#include "command/list_documents.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/documents.h"
#include "server/session/session.h"

namespace lmr::command {

std::string ListDocumentsCommand::Synopsis() const { return "Get a list of documents."; }

std::string ListDocumentsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list documents [--vault=<vault>]

Returns a list of documents.

Specifiy <vault> by UUID or name. If no vault is specified, the documents in all vaults are listed.)");
}

int ListDocumentsCommand::Run(const std::vector<std::string>& args) {
  (void)args;
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto documents = client.GetDocuments(flag::GetFlag("vault"));
  if (!documents) return ReturnError(documents.error());
  Out() << json::Marshal(*documents) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
