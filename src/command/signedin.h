// What the commands that read or change an account share: the resumed session with the
// caller's key sets opened.
#pragma once

#include <string>
#include <string_view>

#include "crypto/keyset.h"
#include "local/decryptedvault.h"
#include "log/log.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::command {

// The session resumed by the caller, with the key sets it opens.
struct SignedIn {
  session::LmrSession Session;
  crypto::DecryptedKeySets Keys;
};

// Fetches and opens the key sets of a resumed session.
Result<SignedIn> WithKeySets(const log::LMRLogger& logger, session::LmrSession session);

// The one vault that `query` (a UUID or name) names among those the caller can open. Several
// matches fail with "N vaults <ambiguity> query \"q\", please reference by UUID", none with
// "vault q not found".
Result<local::DecryptedVault> FindOneVault(const log::LMRLogger& logger, const SignedIn& signed_in,
                                           const std::string& query, std::string_view ambiguity);

}  // namespace lmr::command
