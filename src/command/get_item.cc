#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "uuid/uuid.h"

namespace lmr::command {

namespace {

// Both the item and its vault named exactly: no search, and so no Trash filter either.
bool NamedExactly(const Context& ctx) {
  return uuid::IsValidClientUUID(ctx.Positional[0]) &&
         uuid::IsValidClientUUID(flag::GetFlag("vault"));
}

// An item named exactly is fetched with the key sets alone.
Need GetItemNeeds(const Context& ctx) {
  return NamedExactly(ctx) ? Need::kKeySets : Need::kItemSearch;
}

Status GetItem(Context& ctx) {
  action::Client& client = *ctx.Client;
  const SignedIn* signed_in = ctx.SignedIn;
  const std::string& query = ctx.Positional[0];
  std::string vault_query = flag::GetFlag("vault");
  bool include_trash = flag::CheckFlag("include-trash").has_value();
  const bool exact = NamedExactly(ctx);

  std::string item_uuid = query, vault_uuid = vault_query;
  if (!exact) {
    auto items = client.ListMatchingItemsInVault(query, vault_query, signed_in->Vaults);
    if (!items) return Fail(items.error());
    if (!include_trash) *items = local::ItemsInUse(std::move(*items));
    auto found =
        FindOneItem(client, signed_in->Keys.All, std::move(*items), query, MatchReport::kGetItem);
    if (!found) return Fail(found.error());
    item_uuid = found->UUID;
    vault_uuid = found->VaultUUID;
  }
  auto item = client.GetItemDetails(vault_uuid, item_uuid, signed_in->Keys.All);
  if (!item) return Fail(item.error());
  ctx.Out << json::Marshal(*item) << "\n";
  return {};
}

}  // namespace

const CommandRow kGetItem = {
    .Name = "get item",
    .Synopsis = "Get item details.",
    .Help = R"(usage: lmr get item <item> [--vault=<vault>] [--include-trash]

Returns details about an item.

Specifiy <item> by UUID, name, or domain. Optionally, specifiy <vault> by UUID
or name.

Optional Flags:

   --include-trash :   include items in the Trash)",
    .Needs = Need::kItemSearch,
    .NeedsFor = GetItemNeeds,
    .Arguments = {"<item>"},
    .Run = GetItem,
};

}  // namespace lmr::command
