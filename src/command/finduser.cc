#include "command/finduser.h"

#include "server/action/account.h"
#include "server/action/users.h"

namespace lmr::command {

Result<std::optional<model::User>> FindAccountUser(const log::LMRLogger& logger,
                                                   const session::LmrSession& session,
                                                   std::string_view query) {
  auto account = action::GetAccountInfo(logger, session, {model::AccountAttr::kUsers});
  if (!account) return std::unexpected(account.error());
  return model::FindUser(*account, query);
}

Result<model::User> RefetchUserWithPubKey(const log::LMRLogger& logger,
                                          const session::LmrSession& session,
                                          const model::User& user) {
  auto full = action::GetUser(logger, session, user.UUID, {model::UserAttr::kPubKey});
  if (!full) return std::unexpected(full.error());
  if (!*full) return Fail("user " + user.UUID + " no longer exists");
  return std::move(**full);
}

}  // namespace lmr::command
