// The report shown when an item query names several items: one line per item with the
// command that fetches exactly that item.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local/fwd.h"
#include "util/error.h"

namespace lmr::command {

// Which command the report's lines point to.
enum class MatchReport { kGetItem, kDeleteItem, kGetDocument, kGetTOTP };

// Takes one opened vault, in the order asked; an error it returns ends the reading.
using VaultReader = std::function<Status(std::size_t index, local::DecryptedVault& vault)>;
// Fetches and opens the vaults of the UUIDs (one request each) and hands each to `read` in
// order; the first error in that order is the result.
using VaultFetcher =
    std::function<Status(std::span<const std::string> vault_uuids, const VaultReader& read)>;

// "multiple items found with query %q, please choose one of the following matches: \n", then
// one line per item in order with its title, its vault's name and its UUID. The vault of each
// item is fetched anew. The first error of a fetch or of an overview, in the items' order, is
// returned instead.
Result<std::string> MultipleMatchesErrorString(MatchReport report, const VaultFetcher& get_vault,
                                               const std::vector<local::DecryptedVaultItem>& items,
                                               std::string_view query);

}  // namespace lmr::command
