#include "server/action/vaultaccess.h"

#include "local/decryptedvault.h"
#include "server/action/channel.h"
#include "server/action/keysets.h"
#include "server/action/request.h"
#include "server/action/vaults.h"
#include "server/url/url.h"
#include "util/quote.h"

namespace lmr::action {

namespace {

// The one vault the query names among those the caller can open.
Result<local::DecryptedVault> MatchOneVault(const log::LMRLogger& logger,
                                            const session::LmrSession& session,
                                            std::string_view query) {
  auto keys = GetKeySets(logger, session);
  if (!keys) return std::unexpected(keys.error());
  auto vaults = GetAllVaults(logger, session, keys->All);
  if (!vaults) return std::unexpected(vaults.error());
  auto matches = local::VaultsMatchingQuery(*vaults, query);
  if (matches.empty()) return Fail("vault " + std::string(query) + " not found");
  if (matches.size() > 1) {
    return Fail(std::to_string(matches.size()) + " vaults matching query " + Quote(query) +
                ", please reference by UUID");
  }
  return std::move(matches.front());
}

}  // namespace

Result<model::VaultAccess> AddUserVaultAccess(const log::LMRLogger& logger,
                                              const session::LmrSession& session,
                                              const model::User& grantee,
                                              std::string_view vault_query) {
  auto vault = MatchOneVault(logger, session, vault_query);
  if (!vault) return std::unexpected(vault.error());
  if (grantee.HasAccessToVault(vault->UUID)) {
    return Fail(grantee.Email + " already has access to vault " + vault->UUID);
  }
  auto pub = grantee.PubKey.Key();
  if (!pub) return std::unexpected(pub.error());
  SecretBytes key_json = vault->Key.Bytes();
  auto sealed = pub->Encrypt(key_json);
  if (!sealed) return std::unexpected(sealed.error());
  logger.LogInfo("Vault " + vault->UUID + " encrypted to " + grantee.UUID + " using " +
                 pub->Fingerprint().Legible);

  model::VaultAccess grant;
  grant.VaultUUID = vault->UUID;
  grant.AccessorType = "user";
  grant.AccessorUUID = grantee.UUID;
  grant.ACL = kGrantACL;
  grant.VaultKeySN = 1;
  grant.EncryptedBy = pub->KID;
  grant.EncVaultKey = std::move(*sealed);
  model::VaultAccessRequest request_body;
  request_body.Access.push_back(grant);

  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto body = EncryptRequestBody(session, request_body);
  if (!body) return std::unexpected(body.error());
  auto request = InitRequest(session, transport::HttpMethod::kPatch,
                             base->AddUserVaultAccess(vault->UUID), std::move(*body));
  if (!request) return std::unexpected(request.error());
  if (Status st = EncryptedRequest(logger, session, *request); !st) {
    return std::unexpected(st.error());
  }
  return grant;
}

Status RemoveUserVaultAccess(const log::LMRLogger& logger, const session::LmrSession& session,
                             const model::User& user, std::string_view vault_query) {
  auto vault = MatchOneVault(logger, session, vault_query);
  if (!vault) return std::unexpected(vault.error());
  if (!user.HasAccessToVault(vault->UUID)) {
    return Fail(user.Email + " does not have access to vault " + std::string(vault_query));
  }
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto request = InitRequest(session, transport::HttpMethod::kDelete,
                             base->RemoveUserVaultAccess(vault->UUID, user.UUID));
  if (!request) return std::unexpected(request.error());
  return EncryptedRequest(logger, session, *request);
}

}  // namespace lmr::action
