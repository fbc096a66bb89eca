#include "server/action/client.h"

namespace lmr::action {

Result<model::VaultItemsResponse> Client::GetItemsInVault(std::string_view vault_uuid) {
  if (vault_uuid == local::kAllVaultsUUID) return GetAllVaultItems();
  return Get<model::VaultItemsResponse>(
      [&](const url::LmrURL& u) { return u.Overviews(vault_uuid); });
}

Result<model::VaultItemsResponse> Client::GetAllVaultItems() {
  auto overview = GetAccountOverview();
  if (!overview) return std::unexpected(overview.error());
  model::VaultItemsResponse all;
  for (const auto& vault : overview->Vaults) {
    auto listing = Get<model::VaultItemsResponse>(
        [&](const url::LmrURL& u) { return u.Overviews(vault.UUID); });
    if (!listing) return std::unexpected(listing.error());
    for (auto& item : listing->Items) all.Items.push_back(std::move(item));
  }
  return all;
}

Result<local::DecryptedVaultItem> Client::GetItemFromVault(const local::DecryptedVault& vault,
                                                           std::string_view item_uuid) {
  auto answer = Get<model::VaultItemResponse>(
      [&](const url::LmrURL& u) { return u.Item(vault.UUID, item_uuid); });
  if (!answer) return std::unexpected(answer.error());
  return local::DecryptVaultItem(answer->Item, vault);
}

Result<local::DecryptedVaultItem> Client::GetItemDetails(std::string_view vault_uuid,
                                                         std::string_view item_uuid,
                                                         const crypto::KeySets& key_sets) {
  auto vault = GetVault(key_sets, vault_uuid);
  if (!vault) return std::unexpected(vault.error());
  return GetItemFromVault(*vault, item_uuid);
}

local::ItemSearchSource Client::ItemSource(const crypto::KeySets& key_sets) {
  return local::ItemSearchSource{
      [this, &key_sets] { return GetAllVaults(key_sets); },
      [this]() -> Status {
        auto info = GetAccountInfo({model::AccountAttr::kMe});
        if (!info) return std::unexpected(info.error());
        return {};
      },
      [this](std::string_view vault_uuid) { return GetItemsInVault(vault_uuid); }};
}

Result<std::vector<local::DecryptedVaultItem>> Client::ListMatchingItemsInVault(
    std::string_view item_query, std::string_view vault_query, const crypto::KeySets& key_sets) {
  return local::ListMatchingItems(ItemSource(key_sets), item_query, vault_query);
}

Status Client::ForEachMatchingItemInVault(std::string_view item_query,
                                          std::string_view vault_query,
                                          const crypto::KeySets& key_sets,
                                          const local::ItemVisitor& visit) {
  return local::ForEachMatchingItem(ItemSource(key_sets), item_query, vault_query, visit);
}

}  // namespace lmr::action
