/*
 * Moves one item to the Trash by changing its Trashed mark and sending the item back as an update.
 * DeleteItem searches the vaults held in the sign-in, narrows the result to a single item, then
 * fetches that item's vault, which the update call needs along with the item.
 */
#include "command/findone.h"
#include "command/item_matches.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/client.h"
#include "server/action/itemupdates.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "server/action/vaults.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kDeleteItemVault{"vault", "<vault>", "the vault to look in, by UUID or name"};

Status DeleteItem(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  std::string vault_query = flag::GetFlag(kDeleteItemVault);
  action::SignedIn* signed_in = ctx.SignedIn;
  // Items already in the Trash are candidates too, so a name shared with one is ambiguous.
  auto found = action::GetOneMatchingItem(client, query, vault_query, signed_in->Vaults,
                                          signed_in->Keys.All, action::Trash::kIncluded);
  if (!found) return Fail(found.error());
  auto item =
      FindOneItem(client, signed_in->Keys.All, std::move(*found), query, MatchReport::kDeleteItem);
  if (!item) return Fail(item.error());
  // An item whose mark is no longer "N" needs no change, so the command succeeds without fetching
  // the vault or sending an update.
  if (item->Trashed != "N") return {};
  item->Trashed = "Y";
  auto vault = action::GetVault(client, signed_in->Keys.All, item->VaultUUID);
  if (!vault) return Fail(vault.error());
  auto answer = action::UpdateVaultItem(client, *vault, std::move(*item));
  if (!answer) return Fail(answer.error());
  // The request can succeed while the answer still reports the item as failed, so both levels are
  // checked.
  if (auto failed = action::FailedItemError(*answer)) return Fail(*failed);
  return {};
}

}  // namespace

// DeleteItem reads both the vaults and the key sets of ctx.SignedIn, so Needs has to cover both.
const CommandRow kDeleteItem = {
    .Name = "delete item",
    .Synopsis = "Move an item to the Trash.",
    .Help = R"(usage: lmr delete item <item> [--vault=<vault>]

Moves an item to the Trash.

Specify <item> by UUID, name, or email address. Optionally, specify <vault> by
UUID or name.)",
    .Needs = Need::kItemSearch,
    .Arguments = {"<item>"},
    .Flags = {&kDeleteItemVault},
    .Run = DeleteItem,
};

}  // namespace lmr::command
