#include "server/action/client.h"
#include "server/action/vaults.h"
#include "server/model/account.h"
#include "server/model/keyset.h"
#include "server/model/template.h"

namespace lmr::action {

Result<model::AccountInfo> Client::GetAccountInfo(const std::vector<model::AccountAttr>& attrs) {
  const std::string attr_text = model::AccountAttrString(attrs);
  return Get<model::AccountInfo>([&](const url::LmrURL& u) { return u.AccountInfo(attr_text); });
}

Result<model::AccountOverview> Client::GetAccountOverview() {
  return Get<model::AccountOverview>([](const url::LmrURL& u) { return u.AccountOverview(); });
}

Result<model::EncryptedKeySets> Client::GetEncryptedKeySets() {
  return Get<model::EncryptedKeySets>([](const url::LmrURL& u) { return u.KeySets(); });
}

Result<local::DecryptedKeySets> Client::GetKeySets() {
  auto sets = GetEncryptedKeySets();
  if (!sets) return std::unexpected(sets.error());
  return local::DecryptEncryptedKeySets(session_->MUK, *sets);
}

Result<Client::KeySetsAndVaults> Client::GetKeySetsAndVaults(bool check_me) {
  const std::string me = model::AccountAttrString({model::AccountAttr::kMe});
  std::vector<Endpoint> endpoints = {
      [](const url::LmrURL& u) { return u.KeySets(); },
      [](const url::LmrURL& u) { return u.GetVaults(); },
  };
  if (check_me) endpoints.push_back([&](const url::LmrURL& u) { return u.AccountInfo(me); });

  KeySetsAndVaults out;
  Status st = GetEach(endpoints, [&](std::size_t index, Result<std::string>& body) -> Status {
    switch (index) {
      case 0: {
        auto sets = Open<model::EncryptedKeySets>(std::move(body));
        if (!sets) return std::unexpected(sets.error());
        auto keys = local::DecryptEncryptedKeySets(session_->MUK, *sets);
        if (!keys) return std::unexpected(keys.error());
        out.Keys = std::move(*keys);
        return {};
      }
      case 1: {
        auto vaults = Open<std::vector<model::Vault>>(std::move(body));
        if (!vaults) return std::unexpected(vaults.error());
        out.Vaults = OpenVaults(logger_, *vaults, out.Keys.All);
        return {};
      }
      default: {
        auto info = Open<model::AccountInfo>(std::move(body));
        if (!info) return std::unexpected(info.error());
        return {};
      }
    }
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<model::Templates> Client::GetTemplates() {
  return Get<model::Templates>([](const url::LmrURL& u) { return u.Templates(0); });
}

Result<std::optional<std::vector<model::AuditEvent>>> Client::GetEvents(std::uint32_t event_id,
                                                                        Direction direction) {
  // Kept as an optional so that a null list prints as null and an empty one as [].
  return Get<std::optional<std::vector<model::AuditEvent>>>(
      [&](const url::LmrURL& u) { return u.Events(event_id, String(direction)); });
}

Status Client::Signout() {
  return Send(transport::HttpMethod::kPut, [](const url::LmrURL& u) { return u.Signout(); });
}

}  // namespace lmr::action
