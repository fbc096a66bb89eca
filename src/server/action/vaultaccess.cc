#include "server/action/vaultaccess.h"

#include "local/decryptedvault.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/model/user.h"
#include "server/model/vaultaccess.h"
#include "util/quote.h"

namespace lmr::action {

namespace {

// The one vault the query names among those the caller can open.
Result<local::DecryptedVault> MatchOneVault(Client& client, std::string_view query) {
  auto start = GetKeySetsAndVaults(client, false);
  if (!start) return Fail(start.error());
  auto matches = local::VaultsMatchingQuery(start->Vaults, query);
  if (matches.empty()) return Fail("vault " + std::string(query) + " not found");
  if (matches.size() > 1) {
    return Fail(std::to_string(matches.size()) + " vaults matching query " + Quote(query) +
                ", please reference by UUID");
  }
  return std::move(matches.front());
}

}  // namespace

Result<model::VaultAccess> AddUserVaultAccess(Client& client, const model::User& grantee,
                                              std::string_view vault_query) {
  auto vault = MatchOneVault(client, vault_query);
  if (!vault) return Fail(vault.error());
  if (grantee.HasAccessToVault(vault->Sealed.UUID)) {
    return Fail(grantee.Email + " already has access to vault " + vault->Sealed.UUID);
  }
  auto pub = grantee.PubKey.Key();
  if (!pub) return Fail(pub.error());
  SecretBytes key_json = vault->Key.Bytes();
  auto sealed = pub->Encrypt(key_json);
  if (!sealed) return Fail(sealed.error());
  client.Log().LogInfo("Vault " + vault->Sealed.UUID + " encrypted to " + grantee.UUID + " using " +
                       pub->Fingerprint().Legible);

  model::VaultAccess grant;
  grant.VaultUUID = vault->Sealed.UUID;
  grant.AccessorType = "user";
  grant.AccessorUUID = grantee.UUID;
  grant.ACL = kGrantACL;
  grant.VaultKeySN = 1;
  grant.EncryptedBy = pub->KID;
  grant.EncVaultKey = std::move(*sealed);
  model::VaultAccessRequest request_body;
  request_body.Access.push_back(grant);

  if (Status st = client.Send(
          transport::HttpMethod::kPatch,
          [&](const url::LmrURL& u) { return u.AddUserVaultAccess(vault->Sealed.UUID); },
          request_body);
      !st) {
    return Fail(st.error());
  }
  return grant;
}

Status RemoveUserVaultAccess(Client& client, const model::User& user,
                             std::string_view vault_query) {
  auto vault = MatchOneVault(client, vault_query);
  if (!vault) return Fail(vault.error());
  if (!user.HasAccessToVault(vault->Sealed.UUID)) {
    return Fail(user.Email + " does not have access to vault " + std::string(vault_query));
  }
  return client.Send(transport::HttpMethod::kDelete, [&](const url::LmrURL& u) {
    return u.RemoveUserVaultAccess(vault->Sealed.UUID, user.UUID);
  });
}

}  // namespace lmr::action
