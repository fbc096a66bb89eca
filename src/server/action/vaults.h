// Fetching, creating and deleting vaults and emptying a vault's Trash, over the encrypted
// request channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "local/decryptedvault.h"
#include "log/log.h"
#include "server/model/vault.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// Opens the vaults one by one in order; one that cannot be opened is left out with the warning
// "Unable to decrypt vault with uuid %s".
std::vector<local::DecryptedVault> OpenVaults(const log::LMRLogger& logger,
                                              const std::vector<model::Vault>& vaults,
                                              const crypto::KeySets& key_sets);

// The one vault with the caller's combined access, opened; a vault that cannot be opened is an
// error.
Result<local::DecryptedVault> GetVault(const log::LMRLogger& logger,
                                       const session::LmrSession& session,
                                       const crypto::KeySets& key_sets,
                                       std::string_view vault_uuid);

// Every vault the caller can open, in the service's order. Only a failed request is an error.
Result<std::vector<local::DecryptedVault>> GetAllVaults(const log::LMRLogger& logger,
                                                        const session::LmrSession& session,
                                                        const crypto::KeySets& key_sets);

// The personal vault prepared for a user in a transfer; none, with a warning, when it cannot
// be opened.
Result<std::optional<local::DecryptedVault>> GetTransferPersonalVault(
    const log::LMRLogger& logger, const session::LmrSession& session, std::string_view user_uuid,
    const crypto::KeySets& key_sets);

// Sends the record as built; gives the new vault's UUID.
Result<std::string> CreateVault(const log::LMRLogger& logger, const session::LmrSession& session,
                                const model::Vault& vault);

Status DeleteVault(const log::LMRLogger& logger, const session::LmrSession& session,
                   std::string_view vault_uuid);

// Empties the Trash of the vault at the content version the caller last saw.
Status EmptyTrash(const log::LMRLogger& logger, const session::LmrSession& session,
                  std::string_view vault_uuid, std::uint32_t content_version);

}  // namespace lmr::action
