// Items: the overview listings of vaults, an item in full, the searches that pick items by a
// query, and the templates items are made from.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "local/decryptedvaultitem.h"
#include "local/fwd.h"
#include "local/itemsearch.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// The overview listing of one vault; for the all-vaults UUID, the listings of every vault in
// the account overview joined in order. Further batches are never asked for.
Result<model::VaultItemsResponse> GetItemsInVault(Client& client, std::string_view vault_uuid);
// Every vault's overviews in one listing.
Result<model::VaultItemsResponse> GetAllVaultItems(Client& client);
// The overview listings of the vaults fetched together (see Client::GetEach); their items are
// handed to `read` one by one as they are read, vault after vault in order.
Status GetItemsInVaults(Client& client, std::span<const std::string> vault_uuids,
                        const local::ListingReader& read);
// Fetches the vault with its combined access and the item in full together, then opens the
// item with the vault.
Result<local::DecryptedVaultItem> GetItemDetails(Client& client, std::string_view vault_uuid,
                                                 std::string_view item_uuid,
                                                 const crypto::KeySets& key_sets);
// The items that `item_query` names, in the vault that `vault_query` names among `vaults` (see
// GetKeySetsAndVaults) or in every readable one when it is empty; never an empty list
// without an error.
Result<std::vector<local::DecryptedVaultItem>> ListMatchingItemsInVault(
    Client& client, std::string_view item_query, std::string_view vault_query,
    const std::vector<local::DecryptedVault>& vaults);
// Whether a search for one item may pick an item in the Trash.
enum class Trash { kIncluded, kLeftOut };
// What a search for one item found: the item in full when exactly one matched; otherwise no
// item, and the matches (none, once the Trash is left out, or several) for the caller to
// report in its own words.
struct OneItem {
  std::optional<local::DecryptedVaultItem> Item;
  std::vector<local::DecryptedVaultItem> Matches;
};
// Searches as ListMatchingItemsInVault does, leaving out the items in the Trash unless
// `trash` includes them, and fetches the one item left in full (see GetItemDetails).
Result<OneItem> GetOneMatchingItem(Client& client, std::string_view item_query,
                                   std::string_view vault_query,
                                   const std::vector<local::DecryptedVault>& vaults,
                                   const crypto::KeySets& key_sets, Trash trash);
// The same search, each item handed to `visit` as soon as it is open (see
// local::ForEachMatchingItem).
Status ForEachMatchingItemInVault(Client& client, std::string_view item_query,
                                  std::string_view vault_query,
                                  const std::vector<local::DecryptedVault>& vaults,
                                  const local::ItemVisitor& visit);

Result<model::Templates> GetTemplates(Client& client);

}  // namespace lmr::action
