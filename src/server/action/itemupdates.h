// What the answer to an item update says about items the service refused.
#pragma once

#include <optional>

#include "server/model/vaultitemupdate.h"
#include "util/error.h"

namespace lmr::action {

// The refusal of an item the answer lists as failed: an error whose code is the failure code
// and whose message is that code's default message; nothing when no item failed.
std::optional<Error> FailedItemError(const model::UpdateVaultItemsResponse& response);

}  // namespace lmr::action
