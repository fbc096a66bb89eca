// What the commands that read or change an account share: the resumed session with the
// caller's key sets opened.
#pragma once

#include <string>
#include <vector>

#include "log/log.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {
class Client;
struct SignedIn;
}  // namespace lmr::action

namespace lmr::command {

// The places a session token may come from, in the order they are tried: a line piped on
// standard input, the "session" flag, then LMR_SESSION_<account>, where the account is the
// "account" flag, else the latest sign-in. Each place is read only when asked.
std::vector<session::TokenSource> TokenSources();
// The session that the run's token sources name.
Result<session::Resumed> Resume(const log::LMRLogger& logger);

// The run's one client of the service, inside the resumed session (which must outlive it).
action::Client ClientFor(const log::LMRLogger& logger, const session::LmrSession& session);

// Fetches and opens the key sets of the client's session.
Result<action::SignedIn> WithKeySets(action::Client& client);
// The key sets and, fetched with them, the vaults they open.
Result<action::SignedIn> WithVaults(action::Client& client);
// What an item search starts from: the key sets and, fetched with them, the vaults they open
// and the account record of the signed-in user, whose failure ends the search.
Result<action::SignedIn> ForItemSearch(action::Client& client);

}  // namespace lmr::command
