#include "command/get_item.h"

#include "command/item_matches.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "util/quote.h"
#include "uuid/uuid.h"

namespace lmr::command {

std::string GetItemCommand::Synopsis() const { return "Get item details."; }

std::string GetItemCommand::Help() const {
  return TrimHelp(R"(usage: lmr get item <item> [--vault=<vault>] [--include-trash]

Returns details about an item.

Specifiy <item> by UUID, name, or domain. Optionally, specifiy <vault> by UUID
or name.

Optional Flags:

   --include-trash :   include items in the Trash)");
}

int GetItemCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <item>"));
  const std::string& query = positional[0];
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  std::string vault_query = flag::GetFlag("vault");
  bool include_trash = flag::CheckFlag("include-trash").has_value();

  std::string item_uuid, vault_uuid;
  if (uuid::IsValidClientUUID(query) && uuid::IsValidClientUUID(vault_query)) {
    // Both named exactly: no search, and so no Trash filter either.
    item_uuid = query;
    vault_uuid = vault_query;
  } else {
    auto items = client.ListMatchingItemsInVault(query, vault_query,
                                                  signed_in->Keys.All);
    if (!items) return ReturnError(items.error());
    if (!include_trash) *items = local::ItemsInUse(std::move(*items));
    if (items->empty()) {
      return ReturnError(Error("item with query " + Quote(query) + " not found"));
    }
    if (items->size() > 1) {
      auto report = multipleGetItemMatchesErrorString(client,
                                                      signed_in->Keys.All, *items, query);
      if (!report) return ReturnError(report.error());
      return ReturnError(Error(*report));
    }
    item_uuid = (*items)[0].UUID;
    vault_uuid = (*items)[0].VaultUUID;
  }
  auto item = client.GetItemDetails(vault_uuid, item_uuid,
                                     signed_in->Keys.All);
  if (!item) return ReturnError(item.error());
  Out() << json::Marshal(*item) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
