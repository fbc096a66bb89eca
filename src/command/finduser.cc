/*
 * Looks users up through the client: one function searches the account's user list, the other
 * fetches a known user again by UUID with the public key.
 */
#include "command/finduser.h"

#include "server/action/client.h"

namespace lmr::command {

Result<std::optional<model::User>> FindAccountUser(action::Client& client,
                                                   std::string_view query) {
  auto account = client.GetAccountInfo({model::AccountAttr::kUsers});
  if (!account) return std::unexpected(account.error());
  // A query that names nobody gives an empty optional here, not an error.
  return model::FindUser(*account, query);
}

Result<model::User> RefetchUserWithPubKey(action::Client& client,
                                          const model::User& user) {
  auto full = client.GetUser(user.UUID, {model::UserAttr::kPubKey});
  if (!full) return std::unexpected(full.error());
  if (!*full) return Fail("user " + user.UUID + " no longer exists");
  return std::move(**full);
}

}  // namespace lmr::command
