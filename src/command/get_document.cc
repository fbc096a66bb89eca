#include "command/get_document.h"

namespace lmr::command {

std::string GetDocumentCommand::Synopsis() const { return "Download a document."; }

std::string GetDocumentCommand::Help() const {
  return TrimHelp(R"(usage: lmr get document <document> [--vault=<vault>] > <filename>

Downloads a document and saves it to a file.

Specify <document> and <vault> by UUID or name.)");
}

int GetDocumentCommand::Run(const std::vector<std::string>&) { return NotBuilt("get document"); }

}  // namespace lmr::command
