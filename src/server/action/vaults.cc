#include "server/action/vaults.h"

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::action {

namespace {

void WarnUnopened(const log::LMRLogger& logger, std::string_view uuid) {
  logger.LogWarn("Unable to decrypt vault with uuid " + std::string(uuid));
}

// A request inside the session to one endpoint of the session's server.
template <class BuildURL>
Result<transport::Request> Request(const session::LmrSession& session, transport::HttpMethod method,
                                   BuildURL build, std::optional<std::string> body = std::nullopt) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  return InitRequest(session, method, build(*base), std::move(body));
}

template <class T, class BuildURL>
Result<T> GetSealed(const log::LMRLogger& logger, const session::LmrSession& session,
                    BuildURL build) {
  auto request = Request(session, transport::HttpMethod::kGet, build);
  if (!request) return std::unexpected(request.error());
  T out{};
  if (Status st = EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

template <class BuildURL>
Status Delete(const log::LMRLogger& logger, const session::LmrSession& session, BuildURL build) {
  auto request = Request(session, transport::HttpMethod::kDelete, build);
  if (!request) return std::unexpected(request.error());
  return EncryptedRequest(logger, session, *request);
}

}  // namespace

std::vector<local::DecryptedVault> OpenVaults(const log::LMRLogger& logger,
                                              const std::vector<model::Vault>& vaults,
                                              const crypto::KeySets& key_sets) {
  std::vector<local::DecryptedVault> out;
  for (const auto& vault : vaults) {
    auto opened = local::DecryptVault(vault, key_sets);
    if (!opened) {
      WarnUnopened(logger, vault.UUID);
      continue;
    }
    out.push_back(std::move(*opened));
  }
  return out;
}

Result<local::DecryptedVault> GetVault(const log::LMRLogger& logger,
                                       const session::LmrSession& session,
                                       const crypto::KeySets& key_sets,
                                       std::string_view vault_uuid) {
  auto vault = GetSealed<model::Vault>(logger, session, [&](const url::LmrURL& u) {
    return u.GetVault(vault_uuid, model::kCombinedAccessAttr);
  });
  if (!vault) return std::unexpected(vault.error());
  return local::DecryptVault(*vault, key_sets);
}

Result<std::vector<local::DecryptedVault>> GetAllVaults(const log::LMRLogger& logger,
                                                        const session::LmrSession& session,
                                                        const crypto::KeySets& key_sets) {
  auto vaults = GetSealed<std::vector<model::Vault>>(
      logger, session, [](const url::LmrURL& u) { return u.GetVaults(); });
  if (!vaults) return std::unexpected(vaults.error());
  return OpenVaults(logger, *vaults, key_sets);
}

Result<std::optional<local::DecryptedVault>> GetTransferPersonalVault(
    const log::LMRLogger& logger, const session::LmrSession& session, std::string_view user_uuid,
    const crypto::KeySets& key_sets) {
  auto vault = GetSealed<model::Vault>(
      logger, session, [&](const url::LmrURL& u) { return u.GetTransferPersonalVault(user_uuid); });
  if (!vault) return std::unexpected(vault.error());
  auto opened = local::DecryptVault(*vault, key_sets);
  if (!opened) {
    WarnUnopened(logger, vault->UUID);
    return std::optional<local::DecryptedVault>();
  }
  return std::optional<local::DecryptedVault>(std::move(*opened));
}

Result<std::string> CreateVault(const log::LMRLogger& logger, const session::LmrSession& session,
                                const model::Vault& vault) {
  auto body = EncryptRequestBody(session, vault);
  if (!body) return std::unexpected(body.error());
  auto request = Request(
      session, transport::HttpMethod::kPost, [](const url::LmrURL& u) { return u.PostVault(); },
      std::move(*body));
  if (!request) return std::unexpected(request.error());
  if (Status st = EncryptedRequest(logger, session, *request); !st) {
    return std::unexpected(st.error());
  }
  return vault.UUID;
}

Status DeleteVault(const log::LMRLogger& logger, const session::LmrSession& session,
                   std::string_view vault_uuid) {
  return Delete(logger, session, [&](const url::LmrURL& u) { return u.DeleteVault(vault_uuid); });
}

Status EmptyTrash(const log::LMRLogger& logger, const session::LmrSession& session,
                  std::string_view vault_uuid, std::uint32_t content_version) {
  return Delete(logger, session,
                [&](const url::LmrURL& u) { return u.EmptyTrash(vault_uuid, content_version); });
}

}  // namespace lmr::action
