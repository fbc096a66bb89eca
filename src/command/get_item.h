// The item lookup of `get item`, which `run` shares: the same query, flags and messages.
#pragma once

#include "command/command.h"
#include "flag/flag.h"
#include "local/fwd.h"
#include "util/error.h"

namespace lmr::command {

// The flags the lookup reads, which both commands declare.
inline constexpr flag::Flag kGetItemVault{"vault", "<vault>",
                                          "the vault to look in, by UUID or name"};
inline constexpr flag::Flag kGetItemIncludeTrash{"include-trash", "", "include items in the Trash"};

// What the lookup needs: the key sets alone when the item and its vault are both named by UUID,
// else the item search.
Need ItemLookupNeeds(const Context& ctx);

// The item that the first positional argument names, with `--vault` and `--include-trash`,
// fetched with its details.
Result<local::DecryptedVaultItem> LookUpItem(Context& ctx);

}  // namespace lmr::command
