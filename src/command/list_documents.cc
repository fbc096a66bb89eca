#include "command/list_documents.h"

namespace lmr::command {

std::string ListDocumentsCommand::Synopsis() const { return "Get a list of documents."; }

std::string ListDocumentsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list documents [--vault=<vault>]

Returns a list of documents.

Specifiy <vault> by UUID or name. If no vault is specified, the documents in all vaults are listed.)");
}

int ListDocumentsCommand::Run(const std::vector<std::string>&) {
  return NotBuilt("list documents");
}

}  // namespace lmr::command
