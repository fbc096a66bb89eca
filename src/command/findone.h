// Picking the one vault, user, group or item that a command-line query names. Every command
// keeps its own wording: the helpers take the parts of the messages that differ.
#pragma once

#include <string_view>
#include <vector>

#include "command/item_matches.h"
#include "crypto/keyset.h"
#include "local/fwd.h"
#include "server/action/vaultitems.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {
class Client;
}

namespace lmr::command {

// The one vault of `matches`: several fail with "<N> vaults <ambiguous>", none with `not_found`.
Result<local::DecryptedVault> FindOneVault(std::vector<local::DecryptedVault> matches,
                                           std::string_view ambiguous, std::string_view not_found);

// The one group of `matches`: several fail with "<N> groups <ambiguous>", none with `not_found`.
Result<model::Group> FindOneGroup(std::vector<model::Group> matches, std::string_view ambiguous,
                                  std::string_view not_found);

// The first user of the account's user list that `query` names; none fails with `not_found`.
Result<model::User> FindOneUser(const model::AccountInfo& account, std::string_view query,
                                std::string_view not_found);
// The same, with the account's user list fetched first.
Result<model::User> FindOneUser(action::Client& client, std::string_view query,
                                std::string_view not_found);

// The item that the search for `query` found (see action::GetOneMatchingItem). When
// it found none, fails with "item with query \"q\" not found"; several, with the report whose
// lines point to `report`'s command (the vault of each match is fetched for it).
Result<local::DecryptedVaultItem> FindOneItem(action::Client& client,
                                              const crypto::KeySets& key_sets,
                                              action::OneItem found, std::string_view query,
                                              MatchReport report);

// The user again, by UUID, with its public key. A user the service no longer knows is an
// error here: the caller cannot go on without the record.
Result<model::User> RefetchUserWithPubKey(action::Client& client, const model::User& user);

}  // namespace lmr::command
