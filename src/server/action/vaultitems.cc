#include "server/action/vaultitems.h"

#include <string>

#include "local/itemsearch.h"
#include "server/action/account.h"
#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/action/vaults.h"
#include "server/url/url.h"

namespace lmr::action {

namespace {

template <class T>
Result<T> GetSealed(const log::LMRLogger &logger,
                    const session::LmrSession &session,
                    std::string (*path)(const url::LmrURL &, std::string_view,
                                        std::string_view),
                    std::string_view a, std::string_view b) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base)
    return std::unexpected(base.error());
  auto request =
      InitRequest(session, transport::HttpMethod::kGet, path(*base, a, b));
  if (!request)
    return std::unexpected(request.error());
  T out{};
  if (Status st = EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

std::string OverviewsPath(const url::LmrURL &u, std::string_view vault,
                          std::string_view) {
  return u.Overviews(vault);
}
std::string ItemPath(const url::LmrURL &u, std::string_view vault,
                     std::string_view item) {
  return u.Item(vault, item);
}

} // namespace

Result<model::VaultItemsResponse>
GetItemsInVault(const log::LMRLogger &logger,
                const session::LmrSession &session,
                std::string_view vault_uuid) {
  if (vault_uuid == local::kAllVaultsUUID)
    return GetAllVaultItems(logger, session);
  return GetSealed<model::VaultItemsResponse>(logger, session, OverviewsPath,
                                              vault_uuid, "");
}

Result<model::VaultItemsResponse>
GetAllVaultItems(const log::LMRLogger &logger,
                 const session::LmrSession &session) {
  auto overview = GetAccountOverview(logger, session);
  if (!overview)
    return std::unexpected(overview.error());
  model::VaultItemsResponse all;
  for (const auto &vault : overview->Vaults) {
    auto listing = GetSealed<model::VaultItemsResponse>(
        logger, session, OverviewsPath, vault.UUID, "");
    if (!listing)
      return std::unexpected(listing.error());
    for (auto &item : listing->Items)
      all.Items.push_back(std::move(item));
  }
  return all;
}

Result<local::DecryptedVaultItem> GetItemFromVault(
    const log::LMRLogger &logger, const session::LmrSession &session,
    const local::DecryptedVault &vault, std::string_view item_uuid) {
  auto answer = GetSealed<model::VaultItemResponse>(logger, session, ItemPath,
                                                    vault.UUID, item_uuid);
  if (!answer)
    return std::unexpected(answer.error());
  return local::DecryptVaultItem(answer->Item, vault);
}

Result<local::DecryptedVaultItem>
GetItemDetails(const log::LMRLogger &logger, const session::LmrSession &session,
               std::string_view vault_uuid, std::string_view item_uuid,
               const crypto::KeySets &key_sets) {
  auto vault = GetVault(logger, session, key_sets, vault_uuid);
  if (!vault)
    return std::unexpected(vault.error());
  return GetItemFromVault(logger, session, *vault, item_uuid);
}

namespace {

local::ItemSearchSource ServiceItemSource(const log::LMRLogger &logger,
                                          const session::LmrSession &session,
                                          const crypto::KeySets &key_sets) {
  return local::ItemSearchSource{
      [&] { return GetAllVaults(logger, session, key_sets); },
      [&]() -> Status {
        auto info = GetAccountInfo(logger, session, {model::AccountAttr::kMe});
        if (!info)
          return std::unexpected(info.error());
        return {};
      },
      [&](std::string_view vault_uuid) {
        return GetItemsInVault(logger, session, vault_uuid);
      }};
}

} // namespace

Result<std::vector<local::DecryptedVaultItem>> ListMatchingItemsInVault(
    const log::LMRLogger &logger, const session::LmrSession &session,
    std::string_view item_query, std::string_view vault_query,
    const crypto::KeySets &key_sets) {
  return local::ListMatchingItems(ServiceItemSource(logger, session, key_sets),
                                  item_query, vault_query);
}

Status ForEachMatchingItemInVault(const log::LMRLogger &logger,
                                  const session::LmrSession &session,
                                  std::string_view item_query,
                                  std::string_view vault_query,
                                  const crypto::KeySets &key_sets,
                                  const local::ItemVisitor &visit) {
  return local::ForEachMatchingItem(ServiceItemSource(logger, session, key_sets),
                                    item_query, vault_query, visit);
}

} // namespace lmr::action
