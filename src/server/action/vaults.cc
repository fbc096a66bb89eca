/*
 * Fetches vault records and opens them with the caller's key sets, and sends the requests that
 * create, delete or empty a vault. Fetches by UUID run through GetVaults, which opens each answer
 * with OpenVaultAnswer and stops at a vault that does not open. The full list and the transfer
 * vault treat such a vault as a warning instead and still succeed.
 */
#include "server/action/vaults.h"

#include "local/decryptedvault.h"
#include "server/action/client.h"
#include "server/model/vault.h"

namespace lmr::action {

namespace {

void WarnUnopened(const log::LMRLogger& logger, std::string_view uuid) {
  logger.LogWarn("Unable to decrypt vault with uuid " + std::string(uuid));
}

}  // namespace

std::vector<local::DecryptedVault> OpenVaults(const log::LMRLogger& logger,
                                              const std::vector<model::Vault>& vaults,
                                              const crypto::KeySets& key_sets) {
  std::vector<local::DecryptedVault> out;
  for (const auto& vault : vaults) {
    auto opened = local::DecryptVault(vault, key_sets);
    // The reason for the failure is dropped here; the log gets only the UUID, and the remaining
    // vaults are still tried.
    if (!opened) {
      WarnUnopened(logger, vault.UUID);
      continue;
    }
    out.push_back(std::move(*opened));
  }
  return out;
}

Result<local::DecryptedVault> GetVault(Client& client, const crypto::KeySets& key_sets,
                                       std::string_view vault_uuid) {
  // GetVaults takes a span of std::string, so the view is copied into a local that outlives the
  // call and serves as a span of one.
  const std::string uuid(vault_uuid);
  local::DecryptedVault out;
  Status st =
      GetVaults(client, key_sets, std::span(&uuid, 1), [&](std::size_t, local::DecryptedVault& v) {
        out = std::move(v);
        return Status{};
      });
  if (!st) return Fail(st.error());
  return out;
}

Status GetVaults(Client& client, const crypto::KeySets& key_sets,
                 std::span<const std::string> vault_uuids,
                 const std::function<Status(std::size_t, local::DecryptedVault&)>& read) {
  std::vector<Endpoint> endpoints;
  // The loop variable must stay a reference: the lambda then refers to the caller's string, which
  // is still there when GetEach runs. A copy made per iteration would be gone by then.
  for (const std::string& uuid : vault_uuids) {
    endpoints.push_back(
        [&uuid](const url::LmrURL& u) { return u.GetVault(uuid, model::kCombinedAccessAttr); });
  }
  // Endpoints are built in the order of vault_uuids, so index is also the position there. For
  // {"a", "b", "a"} there are three requests, and the second "a" arrives with index 2.
  return client.GetEach(endpoints, [&](std::size_t index, Result<std::string>& body) -> Status {
    auto opened = OpenVaultAnswer(client, key_sets, std::move(body));
    if (!opened) return Fail(opened.error());
    return read(index, *opened);
  });
}

Result<local::DecryptedVault> OpenVaultAnswer(Client& client, const crypto::KeySets& key_sets,
                                              Result<std::string> body) {
  auto vault = client.Open<model::Vault>(std::move(body));
  if (!vault) return Fail(vault.error());
  return local::DecryptVault(*vault, key_sets);
}

Result<std::vector<local::DecryptedVault>> GetAllVaults(Client& client,
                                                        const crypto::KeySets& key_sets) {
  auto vaults =
      client.Get<std::vector<model::Vault>>([](const url::LmrURL& u) { return u.GetVaults(); });
  if (!vaults) return Fail(vaults.error());
  return OpenVaults(client.Log(), *vaults, key_sets);
}

Result<std::optional<local::DecryptedVault>> GetTransferPersonalVault(
    Client& client, std::string_view user_uuid, const crypto::KeySets& key_sets) {
  auto vault = client.Get<model::Vault>(
      [&](const url::LmrURL& u) { return u.GetTransferPersonalVault(user_uuid); });
  if (!vault) return Fail(vault.error());
  auto opened = local::DecryptVault(*vault, key_sets);
  if (!opened) {
    WarnUnopened(client.Log(), vault->UUID);
    // An empty optional is a success, so callers must check both the Result and the optional
    // inside it before using the vault.
    return std::optional<local::DecryptedVault>();
  }
  return std::optional<local::DecryptedVault>(std::move(*opened));
}

Result<std::string> CreateVault(Client& client, const model::Vault& vault) {
  if (Status st = client.Send(
          transport::HttpMethod::kPost, [](const url::LmrURL& u) { return u.PostVault(); }, vault);
      !st) {
    return Fail(st.error());
  }
  // The UUID comes from the caller's record, not from the service's answer, so it must be set
  // before the call.
  return vault.UUID;
}

Status DeleteVault(Client& client, std::string_view vault_uuid) {
  return client.Send(transport::HttpMethod::kDelete,
                     [&](const url::LmrURL& u) { return u.DeleteVault(vault_uuid); });
}

Status EmptyTrash(Client& client, std::string_view vault_uuid, std::uint32_t content_version) {
  return client.Send(transport::HttpMethod::kDelete, [&](const url::LmrURL& u) {
    return u.EmptyTrash(vault_uuid, content_version);
  });
}

}  // namespace lmr::action
