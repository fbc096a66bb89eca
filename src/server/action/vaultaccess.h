// Vault access: granting a user a vault and revoking the grant.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// Rights of a grant the client makes: bits 0 to 30.
inline constexpr std::uint64_t kGrantACL = 0x7fffffff;

// Seals the key of the one vault `vault_query` names to the grantee (whose record carries its
// public key and vault access) and sends the grant; gives the grant as sent.
Result<model::VaultAccess> AddUserVaultAccess(Client& client, const model::User& grantee,
                                              std::string_view vault_query);
// Revokes the user's own grant of the one vault `vault_query` names. The vault key stays as
// it is.
Status RemoveUserVaultAccess(Client& client, const model::User& user, std::string_view vault_query);

}  // namespace lmr::action
