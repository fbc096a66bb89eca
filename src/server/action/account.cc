#include "server/action/client.h"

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

Result<crypto::DecryptedKeySets> Client::GetKeySets() {
  auto sets = GetEncryptedKeySets();
  if (!sets) return std::unexpected(sets.error());
  return crypto::DecryptEncryptedKeySets(session_->MUK, *sets);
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
