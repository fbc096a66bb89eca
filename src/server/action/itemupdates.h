// Writing items: the whole sealed item record sent to its vault's item update endpoint.
#pragma once

#include <string_view>

#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "log/log.h"
#include "server/model/vaultitemupdate.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// A new item of the template in the vault, from overview JSON and details (JSON or base64url
// of JSON). Nothing is sent when the item cannot be built or sealed.
Result<model::UpdateVaultItemsResponse> CreateVaultItem(const log::LMRLogger& logger,
                                                        const session::LmrSession& session,
                                                        const local::DecryptedVault& vault,
                                                        std::string_view template_uuid,
                                                        std::string_view overview,
                                                        std::string_view details);

// Rewrites the item as it is, stamped with the current time.
Result<model::UpdateVaultItemsResponse> UpdateVaultItem(const log::LMRLogger& logger,
                                                        const session::LmrSession& session,
                                                        const local::DecryptedVault& vault,
                                                        local::DecryptedVaultItem item);

// The refusal of an item the answer lists as failed: an error whose code is the failure code
// and whose message is that code's default message; nothing when no item failed.
std::optional<Error> FailedItemError(const model::UpdateVaultItemsResponse& response);

}  // namespace lmr::action
