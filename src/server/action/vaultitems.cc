#include "server/action/vaultitems.h"

#include "local/decryptedvault.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/vaults.h"
#include "server/model/account.h"
#include "server/model/template.h"
#include "server/model/vaultitem.h"

namespace lmr::action {

Result<model::VaultItemsResponse> GetItemsInVault(Client& client, std::string_view vault_uuid) {
  if (vault_uuid == local::kAllVaultsUUID) return GetAllVaultItems(client);
  return client.Get<model::VaultItemsResponse>(
      [&](const url::LmrURL& u) { return u.Overviews(vault_uuid); });
}

Result<model::VaultItemsResponse> GetAllVaultItems(Client& client) {
  auto overview = GetAccountOverview(client);
  if (!overview) return Fail(overview.error());
  std::vector<std::string> uuids;
  for (const auto& vault : overview->Vaults) uuids.push_back(vault.UUID);
  model::VaultItemsResponse all;
  Status st = GetItemsInVaults(client, uuids, [&](std::size_t, model::VaultItem& item) {
    all.Items.push_back(std::move(item));
    return Status{};
  });
  if (!st) return Fail(st.error());
  return all;
}

Status GetItemsInVaults(Client& client, std::span<const std::string> vault_uuids,
                        const local::ListingReader& read) {
  std::vector<Endpoint> endpoints;
  for (const std::string& uuid : vault_uuids) {
    endpoints.push_back([&uuid](const url::LmrURL& u) { return u.Overviews(uuid); });
  }
  return client.GetEach(endpoints, [&](std::size_t index, Result<std::string>& body) -> Status {
    auto plaintext = client.OpenBody(client.Session().EncryptionKey(), std::move(body));
    if (!plaintext) return Fail(plaintext.error());
    // Read an item at a time: a listing of thousands of items is never held as records.
    return model::ReadListing(AsText(*plaintext),
                              [&](model::VaultItem& item) { return read(index, item); });
  });
}

Result<local::DecryptedVaultItem> GetItemDetails(Client& client, std::string_view vault_uuid,
                                                 std::string_view item_uuid,
                                                 const crypto::KeySets& key_sets) {
  const Endpoint endpoints[] = {
      [&](const url::LmrURL& u) { return u.GetVault(vault_uuid, model::kCombinedAccessAttr); },
      [&](const url::LmrURL& u) { return u.Item(vault_uuid, item_uuid); },
  };
  std::optional<local::DecryptedVault> vault;
  std::optional<local::DecryptedVaultItem> item;
  Status st =
      client.GetEach(endpoints, [&](std::size_t index, Result<std::string>& body) -> Status {
        if (index == 0) {
          auto opened = OpenVaultAnswer(client, key_sets, std::move(body));
          if (!opened) return Fail(opened.error());
          vault = std::move(*opened);
          return {};
        }
        auto answer = client.Open<model::VaultItemResponse>(std::move(body));
        if (!answer) return Fail(answer.error());
        auto opened = local::DecryptVaultItem(answer->Item, *vault);
        if (!opened) return Fail(opened.error());
        item = std::move(*opened);
        return {};
      });
  if (!st) return Fail(st.error());
  return std::move(*item);
}

namespace {

local::ItemSearchSource ItemSource(Client& client,
                                   const std::vector<local::DecryptedVault>& vaults) {
  return local::ItemSearchSource{vaults, [&client](std::span<const std::string> vault_uuids,
                                                   const local::ListingReader& read) {
                                   return GetItemsInVaults(client, vault_uuids, read);
                                 }};
}

}  // namespace

Result<std::vector<local::DecryptedVaultItem>> ListMatchingItemsInVault(
    Client& client, std::string_view item_query, std::string_view vault_query,
    const std::vector<local::DecryptedVault>& vaults) {
  return local::ListMatchingItems(ItemSource(client, vaults), item_query, vault_query);
}

Result<OneItem> GetOneMatchingItem(Client& client, std::string_view item_query,
                                   std::string_view vault_query,
                                   const std::vector<local::DecryptedVault>& vaults,
                                   const crypto::KeySets& key_sets, Trash trash) {
  auto matches = ListMatchingItemsInVault(client, item_query, vault_query, vaults);
  if (!matches) return Fail(matches.error());
  if (trash == Trash::kLeftOut) *matches = local::ItemsInUse(std::move(*matches));
  if (matches->size() != 1) return OneItem{.Item = std::nullopt, .Matches = std::move(*matches)};
  const local::DecryptedVaultItem& match = matches->front();
  auto item = GetItemDetails(client, match.VaultUUID, match.UUID, key_sets);
  if (!item) return Fail(item.error());
  return OneItem{.Item = std::move(*item), .Matches = {}};
}

Status ForEachMatchingItemInVault(Client& client, std::string_view item_query,
                                  std::string_view vault_query,
                                  const std::vector<local::DecryptedVault>& vaults,
                                  const local::ItemVisitor& visit) {
  return local::ForEachMatchingItem(ItemSource(client, vaults), item_query, vault_query, visit);
}

}  // namespace lmr::action

namespace lmr::action {

Result<model::Templates> GetTemplates(Client& client) {
  return client.Get<model::Templates>([](const url::LmrURL& u) { return u.Templates(0); });
}

}  // namespace lmr::action
