#include "command/create_document.h"

namespace lmr::command {

std::string CreateDocumentCommand::Synopsis() const { return "Create a document."; }

std::string CreateDocumentCommand::Help() const {
  return TrimHelp(R"(usage: lmr create document <filename> [--title=<title>] [--vault=<vault>]
                          [--tags=<tags>]

Creates a document. When you create a document, its UUID is returned.

Specify <vault> by UUID or name.)");
}

int CreateDocumentCommand::Run(const std::vector<std::string>&) {
  return NotBuilt("create document");
}

}  // namespace lmr::command
