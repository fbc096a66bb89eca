// Fetching the user's encrypted key sets and opening them as a chain.
#pragma once

#include "crypto/keyset.h"
#include "log/log.h"
#include "server/model/keyset.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// The encrypted key sets as the service keeps them.
Result<model::EncryptedKeySets> GetEncryptedKeySets(const log::LMRLogger& logger,
                                                    const session::LmrSession& session);

// The key sets fetched and opened with the session's master unlock key.
Result<crypto::DecryptedKeySets> GetKeySets(const log::LMRLogger& logger,
                                            const session::LmrSession& session);

}  // namespace lmr::action
