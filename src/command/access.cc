#include "command/access.h"

#include <optional>

#include "command/findone.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/action/keysets.h"
#include "server/action/users.h"
#include "server/action/vaultaccess.h"
#include "server/action/vaults.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/model/user.h"
#include "server/session/session.h"
#include "text/unicode.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

// The one vault among those the caller can open that the query names, or none.
Result<std::optional<local::DecryptedVault>> VaultTarget(action::Client& client,
                                                         const crypto::KeySets& keys,
                                                         const std::string& query) {
  auto vaults = action::GetAllVaults(client, keys);
  if (!vaults) return Fail(vaults.error());
  auto matches = local::VaultsMatchingQuery(*vaults, query);
  if (matches.empty()) return std::optional<local::DecryptedVault>();
  auto vault = FindOneVault(std::move(matches),
                            "found with query " + query + ", specify the vault by UUID", "");
  if (!vault) return Fail(vault.error());
  return std::optional<local::DecryptedVault>(std::move(*vault));
}

// The one group of the account whose UUID is the query or whose name folds to it, or none.
Result<std::optional<model::Group>> GroupTarget(const model::AccountInfo& account,
                                                const std::string& query) {
  auto groups = action::AccountGroups(account);
  if (!groups) return Fail(groups.error());
  std::vector<model::Group> matches;
  for (model::Group& g : *groups) {
    if (g.UUID == query || text::EqualFold(g.Name, query)) matches.push_back(std::move(g));
  }
  if (matches.empty()) return std::optional<model::Group>();
  auto group = FindOneGroup(std::move(matches),
                            "found with query " + query + ", specify the group by UUID", "");
  if (!group) return Fail(group.error());
  return std::optional<model::Group>(std::move(*group));
}

}  // namespace

Status ChangeAccess(Context& ctx, bool grant) {
  const std::string& user_query = ctx.Positional[0];
  const std::string& target_query = ctx.Positional[1];
  action::Client& client = *ctx.Client;
  std::vector<model::AccountAttr> attrs = {model::AccountAttr::kUsers,
                                           model::AccountAttr::kGroups};
  if (grant) attrs.push_back(model::AccountAttr::kMe);
  auto account = action::GetAccountInfo(client, attrs);
  if (!account) return Fail(account.error());
  auto found = FindOneUser(*account, user_query, "User " + user_query + " not found");
  if (!found) return Fail(found.error());
  auto keys = action::GetKeySets(client);
  if (!keys) return Fail(keys.error());
  auto user = action::GetUser(
      client, found->UUID,
      {model::UserAttr::kPubKey, model::UserAttr::kGroups, model::UserAttr::kVaultAccess});
  if (!user) return Fail(user.error());
  // Listed a moment ago but gone now: there is no one to grant to or revoke from.
  if (!*user) return Fail("User " + user_query + " no longer exists");

  auto vault = VaultTarget(client, keys->All, target_query);
  if (!vault) return Fail(vault.error());
  auto group = GroupTarget(*account, target_query);
  if (!group) return Fail(group.error());

  if (*vault && *group) {
    // A message over several lines: the names from the account are escaped whole.
    const std::string first = EscapeControls(found->FirstName);
    const std::string vault_name = EscapeControls((*vault)->Attrs.Name);
    const std::string group_name = EscapeControls((*group)->Name);
    const std::string hint_head = grant ? "To add " + first + " to the " : "To remove " + first + " from the ";
    const std::string command = grant ? "lmr add " : "lmr remove ";
    return Fail("Group " + group_name + " and vault " + vault_name + " found.\n\n" + hint_head +
                group_name + " group, run: " + command + user_query + " " +
                EscapeControls((*group)->UUID) + "\n\n" + hint_head + vault_name + " vault, run: " +
                command + user_query + " " + EscapeControls((*vault)->Sealed.UUID));
  }
  if (*vault) {
    if (grant) {
      auto added = action::AddUserVaultAccess(client, **user, (*vault)->Sealed.UUID);
      if (!added) return Fail(added.error());
      return {};
    }
    return action::RemoveUserVaultAccess(client, **user, (*vault)->Sealed.UUID);
  }
  if (*group) {
    if (grant) {
      auto added = action::AddMemberToGroup(client, **user, **group);
      if (!added) return Fail(added.error());
      return {};
    }
    return action::RemoveMemberFromGroup(client, **user, (*group)->UUID);
  }
  return Fail("No vault or group found with query " + target_query);
}

}  // namespace lmr::command
