#include "command/signedin.h"

#include "server/action/keysets.h"

namespace lmr::command {

Result<SignedIn> WithKeySets(const log::LMRLogger& logger, session::LmrSession session) {
  auto keys = action::GetKeySets(logger, session);
  if (!keys) return std::unexpected(keys.error());
  return SignedIn{std::move(session), std::move(*keys)};
}

}  // namespace lmr::command
