// Vaults: fetching the vault records the service sends and opening them, creating and deleting
// a vault, emptying its Trash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "local/fwd.h"
#include "log/log.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// Opens the vaults one by one in order; one that cannot be opened is left out with the warning
// "Unable to decrypt vault with uuid %s".
std::vector<local::DecryptedVault> OpenVaults(const log::LMRLogger& logger,
                                              const std::vector<model::Vault>& vaults,
                                              const crypto::KeySets& key_sets);
// A vault answer opened with its combined access.
Result<local::DecryptedVault> OpenVaultAnswer(Client& client, const crypto::KeySets& key_sets,
                                              Result<std::string> body);

// The one vault with the caller's combined access, opened; a vault that cannot be opened is
// an error.
Result<local::DecryptedVault> GetVault(Client& client, const crypto::KeySets& key_sets,
                                       std::string_view vault_uuid);
// Every vault the caller can open, in the service's order. Only a failed request is an
// error.
Result<std::vector<local::DecryptedVault>> GetAllVaults(Client& client,
                                                        const crypto::KeySets& key_sets);
// The vaults of the UUIDs (one request each, repeats included) fetched together and opened
// with their combined access; each goes to `read` in order. The first error in that order,
// of a fetch, an opening or `read`, is the result.
Status GetVaults(Client& client, const crypto::KeySets& key_sets,
                 std::span<const std::string> vault_uuids,
                 const std::function<Status(std::size_t, local::DecryptedVault&)>& read);
// The personal vault prepared for a user in a transfer; none, with a warning, when it cannot
// be opened.
Result<std::optional<local::DecryptedVault>> GetTransferPersonalVault(
    Client& client, std::string_view user_uuid, const crypto::KeySets& key_sets);
// Sends the record as built; gives the new vault's UUID.
Result<std::string> CreateVault(Client& client, const model::Vault& vault);
Status DeleteVault(Client& client, std::string_view vault_uuid);
// Empties the Trash of the vault at the content version the caller last saw.
Status EmptyTrash(Client& client, std::string_view vault_uuid, std::uint32_t content_version);

}  // namespace lmr::action
