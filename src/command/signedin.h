// What the commands that read or change an account share: the resumed session with the
// caller's key sets opened.
#pragma once

#include "crypto/keyset.h"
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

}  // namespace lmr::command
