/*
 * Reduces the results of a search to the single vault, group, user or item a command works on, or
 * to an error it can print. Vaults and groups share one count check; users come from the account's
 * user list, fetched here when the caller has none; items get a longer report when several match.
 * Most of the wording that differs comes from the callers.
 */
#include "command/findone.h"

#include <string>

#include "local/decryptedvault.h"
#include "server/action/account.h"
#include "server/action/users.h"
#include "server/action/vaultitems.h"
#include "server/action/vaults.h"
#include "server/model/group.h"
#include "server/model/user.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

// Fails unless exactly one of `count` candidates was found.
Status ExactlyOne(std::size_t count, std::string_view kind, std::string_view ambiguous,
                  std::string_view not_found) {
  // Two vaults give "2 vaults " followed by the caller's ambiguous text; the not_found text is
  // used whole, with nothing in front.
  if (count > 1) {
    return Fail(std::to_string(count) + " " + std::string(kind) + " " + std::string(ambiguous));
  }
  if (count == 0) return Fail(std::string(not_found));
  return {};
}

}  // namespace

Result<local::DecryptedVault> FindOneVault(std::vector<local::DecryptedVault> matches,
                                           std::string_view ambiguous, std::string_view not_found) {
  if (Status st = ExactlyOne(matches.size(), "vaults", ambiguous, not_found); !st) {
    return Fail(st.error());
  }
  // ExactlyOne has passed, so element 0 exists and is the only one; it is moved out of the
  // by-value vector.
  return std::move(matches[0]);
}

Result<model::Group> FindOneGroup(std::vector<model::Group> matches, std::string_view ambiguous,
                                  std::string_view not_found) {
  if (Status st = ExactlyOne(matches.size(), "groups", ambiguous, not_found); !st) {
    return Fail(st.error());
  }
  return std::move(matches[0]);
}

Result<model::User> FindOneUser(const model::AccountInfo& account, std::string_view query,
                                std::string_view not_found) {
  auto user = model::FindUser(account, query);
  if (!user) return Fail(user.error());
  // The outer result reports a failed lookup, the inner optional a lookup that found nobody.
  if (!*user) return Fail(std::string(not_found));
  return std::move(**user);
}

Result<model::User> FindOneUser(action::Client& client, std::string_view query,
                                std::string_view not_found) {
  auto account = action::GetAccountInfo(client, {model::AccountAttr::kUsers});
  if (!account) return Fail(account.error());
  return FindOneUser(*account, query, not_found);
}

Result<local::DecryptedVaultItem> FindOneItem(action::Client& client,
                                              const crypto::KeySets& key_sets,
                                              action::OneItem found, std::string_view query,
                                              MatchReport report) {
  if (found.Item) return std::move(*found.Item);
  if (found.Matches.empty()) return Fail("item with query " + Quote(query) + " not found");
  // The lambda captures by reference, so it may only be used while this call runs.
  VaultFetcher get_vaults = [&](std::span<const std::string> vault_uuids, const VaultReader& read) {
    return action::GetVaults(client, key_sets, vault_uuids, read);
  };
  auto text = MultipleMatchesErrorString(report, get_vaults, found.Matches, query);
  if (!text) return Fail(text.error());
  // The finished report is itself the error: several matches never yield an item, and the check
  // above covers a report that could not be built.
  return Fail(*text);
}

Result<model::User> RefetchUserWithPubKey(action::Client& client, const model::User& user) {
  auto full = action::GetUser(client, user.UUID, {model::UserAttr::kPubKey});
  if (!full) return Fail(full.error());
  if (!*full) return Fail("user " + user.UUID + " no longer exists");
  return std::move(**full);
}

}  // namespace lmr::command
