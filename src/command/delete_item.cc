#include "command/delete_item.h"

#include "command/item_matches.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/itemupdates.h"
#include "server/action/client.h"
#include "server/action/vaults.h"

namespace lmr::command {

std::string DeleteItemCommand::Synopsis() const { return "Move an item to the Trash."; }

std::string DeleteItemCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete item <item> [--vault=<vault>]

Moves an item to the Trash.

Specify <item> by UUID, name, or email address. Optionally, specify <vault> by
UUID or name.)");
}

int DeleteItemCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <item>"));
  const std::string& query = positional[0];
  std::string vault_query = flag::GetFlag("vault");
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  // Items already in the Trash are candidates too, so a name shared with one is ambiguous.
  auto items = client.ListMatchingItemsInVault(query, vault_query,
                                                signed_in->Keys.All);
  if (!items) return ReturnError(items.error());
  if (items->size() > 1) {
    auto report = multipleDeleteItemMatchesErrorString(client,
                                                       signed_in->Keys.All, *items, query);
    if (!report) return ReturnError(report.error());
    return ReturnError(Error(*report));
  }
  const auto& found = (*items)[0];
  auto item = client.GetItemDetails(found.VaultUUID, found.UUID,
                                     signed_in->Keys.All);
  if (!item) return ReturnError(item.error());
  if (item->Trashed != "N") return 0;
  item->Trashed = "Y";
  auto vault = client.GetVault(signed_in->Keys.All, found.VaultUUID);
  if (!vault) return ReturnError(vault.error());
  auto answer = client.UpdateVaultItem(*vault, std::move(*item));
  if (!answer) return ReturnError(answer.error());
  if (auto failed = action::FailedItemError(*answer)) return ReturnError(*failed);
  return 0;
}

}  // namespace lmr::command
