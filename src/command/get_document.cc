#include "command/get_document.h"

#include "command/item_matches.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/documents.h"
#include "server/action/client.h"
#include "server/action/vaults.h"

namespace lmr::command {

std::string GetDocumentCommand::Synopsis() const { return "Download a document."; }

std::string GetDocumentCommand::Help() const {
  return TrimHelp(R"(usage: lmr get document <document> [--vault=<vault>] > <filename>

Downloads a document and saves it to a file.

Specify <document> and <vault> by UUID or name.)");
}

int GetDocumentCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <document>"));
  const std::string& query = positional[0];
  std::string vault_query = flag::GetFlag("vault");
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  auto items = client.ListMatchingItemsInVault(query, vault_query,
                                                signed_in->Keys.All);
  if (!items) return ReturnError(items.error());
  if (items->size() > 1) {
    auto report = multipleGetDocumentMatchesErrorString(client,
                                                        signed_in->Keys.All, *items, query);
    if (!report) return ReturnError(report.error());
    return ReturnError(Error(*report));
  }
  const auto& found = (*items)[0];
  auto item = client.GetItemDetails(found.VaultUUID, found.UUID,
                                     signed_in->Keys.All);
  if (!item) return ReturnError(item.error());
  auto vault = client.GetVault(signed_in->Keys.All, found.VaultUUID);
  if (!vault) return ReturnError(vault.error());
  auto contents = client.Download(*vault, *item);
  if (!contents) return ReturnError(contents.error());
  Out().write(reinterpret_cast<const char*>(contents->data()),
              static_cast<std::streamsize>(contents->size()));
  Out().flush();
  return 0;
}

}  // namespace lmr::command
