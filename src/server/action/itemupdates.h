// What the answer to an item update says about items the service refused.
#pragma once

#include <optional>
#include <string_view>

#include "local/fwd.h"
#include "server/model/vaultitemupdate.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// Builds a new item from the template's UUID and the overview and details JSON, seals it with
// the vault key and sends it at the vault's content version.
Result<model::UpdateVaultItemsResponse> CreateVaultItem(Client& client,
                                                        const local::DecryptedVault& vault,
                                                        std::string_view template_uuid,
                                                        std::string_view overview,
                                                        std::string_view details);
// Sends the item, stamped with the time now, sealed with the vault key.
Result<model::UpdateVaultItemsResponse> UpdateVaultItem(Client& client,
                                                        const local::DecryptedVault& vault,
                                                        local::DecryptedVaultItem item);

// The refusal of an item the answer lists as failed: an error whose code is the failure code
// and whose message is that code's default message; nothing when no item failed.
std::optional<Error> FailedItemError(const model::UpdateVaultItemsResponse& response);

}  // namespace lmr::action
