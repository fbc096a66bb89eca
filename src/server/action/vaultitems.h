// Fetching item overviews and single items, and the item search that the item
// commands share.
#pragma once

#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "local/itemsearch.h"
#include "log/log.h"
#include "server/model/vaultitem.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// The overview listing of one vault; for the all-vaults UUID, the listings of
// every vault in the account overview joined in order. Further batches are
// never asked for.
Result<model::VaultItemsResponse>
GetItemsInVault(const log::LMRLogger &logger,
                const session::LmrSession &session,
                std::string_view vault_uuid);

// Every vault's overviews in one listing.
Result<model::VaultItemsResponse>
GetAllVaultItems(const log::LMRLogger &logger,
                 const session::LmrSession &session);

// One item of an opened vault, with its details when the service sends them.
Result<local::DecryptedVaultItem> GetItemFromVault(
    const log::LMRLogger &logger, const session::LmrSession &session,
    const local::DecryptedVault &vault, std::string_view item_uuid);

// Opens the vault with its combined access, then fetches the item in full.
Result<local::DecryptedVaultItem>
GetItemDetails(const log::LMRLogger &logger, const session::LmrSession &session,
               std::string_view vault_uuid, std::string_view item_uuid,
               const crypto::KeySets &key_sets);

// The items that `item_query` names, in the vault that `vault_query` names or
// in every readable vault when it is empty; never an empty list without an
// error.
Result<std::vector<local::DecryptedVaultItem>> ListMatchingItemsInVault(
    const log::LMRLogger &logger, const session::LmrSession &session,
    std::string_view item_query, std::string_view vault_query,
    const crypto::KeySets &key_sets);

// The same search, each item handed to `visit` as soon as it is open (see
// local::ForEachMatchingItem).
Status ForEachMatchingItemInVault(const log::LMRLogger &logger,
                                  const session::LmrSession &session,
                                  std::string_view item_query,
                                  std::string_view vault_query,
                                  const crypto::KeySets &key_sets,
                                  const local::ItemVisitor &visit);

} // namespace lmr::action
