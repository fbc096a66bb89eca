#include "local/itemsearch.h"

#include <string>

#include "util/quote.h"

namespace lmr::local {

namespace {

Result<std::vector<DecryptedVaultItem>> SearchVault(const ItemSearchSource& source,
                                                    const DecryptedVault& vault,
                                                    std::string_view query) {
  auto listing = source.ItemsInVault(vault.UUID);
  if (!listing) return std::unexpected(listing.error());
  return MatchingItemsInVault(listing->Items, vault, query);
}

}  // namespace

Result<std::vector<DecryptedVaultItem>> MatchingItemsInVault(
    const std::vector<model::VaultItem>& records, const DecryptedVault& vault,
    std::string_view query) {
  std::vector<DecryptedVaultItem> out;
  for (const auto& record : records) {
    auto item = DecryptVaultItem(record, vault);
    if (!item) return std::unexpected(item.error());
    if (query.empty() || record.UUID == query || item->Match(query)) {
      out.push_back(std::move(*item));
    }
  }
  return out;
}

Result<std::vector<DecryptedVaultItem>> ListMatchingItems(const ItemSearchSource& source,
                                                          std::string_view item_query,
                                                          std::string_view vault_query) {
  auto vaults = source.AllVaults();
  if (!vaults) return std::unexpected(vaults.error());
  if (Status me = source.Me(); !me) return std::unexpected(me.error());

  if (!vault_query.empty()) {
    auto matches = VaultsMatchingQuery(*vaults, vault_query);
    if (matches.empty()) return Fail("vault " + std::string(vault_query) + " not found");
    if (matches.size() > 1) {
      return Fail(std::to_string(matches.size()) + " vaults found with query " +
                  Quote(vault_query) + ", please reference by UUID");
    }
    const DecryptedVault& vault = matches.front();
    if (!vault.AllowsReadAccess()) {
      return Fail("User does not have read access to vault " + vault.Attrs.Name);
    }
    auto items = SearchVault(source, vault, item_query);
    if (!items) return std::unexpected(items.error());
    if (items->empty()) return Fail("item with query " + Quote(item_query) + " not found");
    return items;
  }

  std::vector<DecryptedVaultItem> all;
  for (const auto& vault : *vaults) {
    if (!vault.AllowsReadAccess()) continue;
    auto items = SearchVault(source, vault, item_query);
    if (!items) return std::unexpected(items.error());
    for (auto& item : *items) all.push_back(std::move(item));
  }
  if (all.empty()) return Fail("item " + std::string(item_query) + " not found");
  return all;
}

}  // namespace lmr::local
