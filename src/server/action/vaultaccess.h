// Granting a user a vault and taking it away: the vault key is opened here and sealed to the
// grantee's public key before anything is sent.
#pragma once

#include <string_view>

#include "log/log.h"
#include "server/model/user.h"
#include "server/model/vaultaccess.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// Rights of a grant the client makes: bits 0 to 30.
inline constexpr std::uint64_t kGrantACL = 0x7fffffff;

// Seals the key of the one vault `vault_query` names to the grantee (whose record carries its
// public key and vault access) and sends the grant; gives the grant as sent.
Result<model::VaultAccess> AddUserVaultAccess(const log::LMRLogger& logger,
                                              const session::LmrSession& session,
                                              const model::User& grantee,
                                              std::string_view vault_query);

// Revokes the user's own grant of the one vault `vault_query` names. The vault key stays as it
// is.
Status RemoveUserVaultAccess(const log::LMRLogger& logger, const session::LmrSession& session,
                             const model::User& user, std::string_view vault_query);

}  // namespace lmr::action
