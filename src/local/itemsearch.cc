/*
 * Resolves the vault query, fetches the listings of the chosen vaults and decrypts their records
 * one at a time, handing the matches to a visitor. ForEachMatchingItem picks the vaults,
 * SearchVaults ties each listing to its vault's key, and VisitIfMatching opens and tests a record.
 * A count of visited items is passed down through all three, and a count still at zero becomes the
 * "not found" error. ListMatchingItems is the same search with a visitor that collects.
 */
#include "local/itemsearch.h"

#include <optional>
#include <string>

#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "server/model/vaultitem.h"
#include "util/quote.h"

namespace lmr::local {

namespace {

// Opens one record with its vault's key and hands it on when its UUID equals the query exactly
// or it matches the query; an empty query matches every record.
Status VisitIfMatching(const model::VaultItem& record, const DecryptedVault& vault,
                       crypto::Opener& opener, std::string_view query, const ItemVisitor& visit,
                       std::size_t& visited) {
  // Opening comes before matching because Match works on the decrypted item. A record that fails
  // to open therefore ends the search even if the query would not have picked it.
  auto item = DecryptVaultItem(record, vault, opener);
  if (!item) return Fail(item.error());
  if (query.empty() || record.UUID == query || item->Match(query)) {
    ++visited;
    // The visitor may move the item away, so nothing may read it after this call.
    visit(*item);
  }
  return {};
}

// The vaults' listings are fetched together and searched in order, each item dropped as soon
// as it has been visited.
Status SearchVaults(const ItemSearchSource& source, const std::vector<const DecryptedVault*>& vaults,
                    std::string_view query, const ItemVisitor& visit, std::size_t& visited) {
  std::vector<std::string> uuids;
  // Same order as `vaults`, so the index given to the reader selects both the UUID and the vault.
  for (const DecryptedVault* vault : vaults) uuids.push_back(vault->Sealed.UUID);
  // One opener per vault, keyed once for all its items.
  std::optional<crypto::Opener> opener;
  std::size_t opener_index = 0;
  return source.ItemsInVaults(uuids, [&](std::size_t index, model::VaultItem& record) {
    // The index starts at 0, so the empty optional is what makes the first record of vault 0
    // create an opener. Later ones are made only when the index changes.
    if (!opener || opener_index != index) {
      opener.emplace(vaults[index]->Key);
      opener_index = index;
    }
    return VisitIfMatching(record, *vaults[index], *opener, query, visit, visited);
  });
}

}  // namespace

Status ForEachMatchingItem(const ItemSearchSource& source, std::string_view item_query,
                           std::string_view vault_query, const ItemVisitor& visit) {
  std::size_t visited = 0;
  if (!vault_query.empty()) {
    auto matches = VaultsMatchingQuery(source.Vaults, vault_query);
    if (matches.empty()) return Fail("vault " + std::string(vault_query) + " not found");
    // One vault's name can equal another's UUID, so even a full UUID may match twice. This is
    // refused before anything is fetched.
    if (matches.size() > 1) {
      return Fail(std::to_string(matches.size()) + " vaults found with query " +
                  Quote(vault_query) + ", please reference by UUID");
    }
    const DecryptedVault& vault = matches.front();
    if (!vault.AllowsReadAccess()) {
      return Fail("User does not have read access to vault " + vault.Attrs.Name);
    }
    if (Status st = SearchVaults(source, {&vault}, item_query, visit, visited); !st) return st;
    // An empty item query matches every record, so with it this means the vault has no items.
    if (visited == 0) return Fail("item with query " + Quote(item_query) + " not found");
    return {};
  }

  std::vector<const DecryptedVault*> readable;
  for (const auto& vault : source.Vaults) {
    // Unreadable vaults are passed over silently here, whereas naming one above is an error.
    if (vault.AllowsReadAccess()) readable.push_back(&vault);
  }
  if (Status st = SearchVaults(source, readable, item_query, visit, visited); !st) return st;
  if (visited == 0) return Fail("item " + std::string(item_query) + " not found");
  return {};
}

Result<std::vector<DecryptedVaultItem>> ListMatchingItems(const ItemSearchSource& source,
                                                          std::string_view item_query,
                                                          std::string_view vault_query) {
  std::vector<DecryptedVaultItem> all;
  Status st = ForEachMatchingItem(source, item_query, vault_query,
                                  [&](DecryptedVaultItem& item) { all.push_back(std::move(item)); });
  // Items collected before the failure are dropped with `all`.
  if (!st) return Fail(st.error());
  return all;
}

}  // namespace lmr::local
