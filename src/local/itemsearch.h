// Turning an item query and an optional vault query into the matching items. The fetches are
// passed in, so the rules run the same against the service and against records in memory.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local/fwd.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::local {

// The vault UUID that stands for every vault of the account in the overview listing.
inline constexpr std::string_view kAllVaultsUUID = "FFFFFFFFFFFFFFFFFFFFFFFFFF";

// Takes the items of the overview listing of the vault at `index`, one by one as they are
// read, vault after vault in the order asked; an error it returns ends the reading.
using ListingReader = std::function<Status(std::size_t index, model::VaultItem& item)>;

struct ItemSearchSource {
  // Every vault the caller can open, in the service's order.
  const std::vector<DecryptedVault>& Vaults;
  // Fetches the overview listings of the vaults and hands their items to `read` in the order
  // given; the first error in that order, of a fetch or of `read`, is the result.
  std::function<Status(std::span<const std::string> vault_uuids, const ListingReader& read)>
      ItemsInVaults;
};

// Receives each matching item in turn, and may move it away.
using ItemVisitor = std::function<void(DecryptedVaultItem& item)>;

// The items matching `item_query` in the vault named by `vault_query`, or in every readable
// vault when it is empty. Never an empty list without an error: "vault %s not found",
// "%d vaults found with query %q, please reference by UUID", "User does not have read access
// to vault %s", "item with query %q not found" (one vault), "item %s not found" (all vaults).
Result<std::vector<DecryptedVaultItem>> ListMatchingItems(const ItemSearchSource& source,
                                                          std::string_view item_query,
                                                          std::string_view vault_query);

// The same search, handing each matching item to `visit` as soon as it is open, so a listing
// of many items never holds them all. Items of vaults searched before a failure have already
// been visited: the caller keeps what it makes of them until the search ends well.
Status ForEachMatchingItem(const ItemSearchSource& source, std::string_view item_query,
                           std::string_view vault_query, const ItemVisitor& visit);

}  // namespace lmr::local
