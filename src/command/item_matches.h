// The report shown when an item query names several items: one line per item with the
// command that fetches exactly that item.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "log/log.h"
#include "server/action/client.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::command {

// Which command the report's lines point to.
enum class MatchReport { kGetItem, kDeleteItem, kGetDocument, kGetTOTP };

// Opens one vault by UUID (one request per call).
using VaultFetcher = std::function<Result<local::DecryptedVault>(std::string_view vault_uuid)>;

// "multiple items found with query %q, please choose one of the following matches: \n", then
// one line per item in order with its title, its vault's name and its UUID. The vault of each
// item is fetched anew. An error of a fetch or of an overview is returned instead.
Result<std::string> MultipleMatchesErrorString(MatchReport report, const VaultFetcher& get_vault,
                                               const std::vector<local::DecryptedVaultItem>& items,
                                               std::string_view query);

// The reports of the commands that need a single item, each fetching the vaults with GetVault.
Result<std::string> multipleGetItemMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query);
Result<std::string> multipleDeleteItemMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query);
Result<std::string> multipleGetDocumentMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query);
Result<std::string> multipleGetTOTPMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query);

}  // namespace lmr::command
