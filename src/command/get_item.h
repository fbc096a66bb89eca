// The item lookup of `get item`, which `run` shares: the same query, flags and messages.
#pragma once

#include "command/command.h"
#include "local/fwd.h"
#include "util/error.h"

namespace lmr::command {

// What the lookup needs: the key sets alone when the item and its vault are both named by UUID,
// else the item search.
Need ItemLookupNeeds(const Context& ctx);

// The item that the first positional argument names, with `--vault` and `--include-trash`,
// fetched with its details.
Result<local::DecryptedVaultItem> LookUpItem(Context& ctx);

}  // namespace lmr::command
