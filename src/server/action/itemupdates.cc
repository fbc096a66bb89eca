#include "server/action/itemupdates.h"

#include <vector>

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/errors/errors.h"
#include "server/url/url.h"
#include "util/time.h"
#include "uuid/uuid.h"

namespace lmr::action {

namespace {

// Sends the one sealed item at the content version the vault had when it was fetched.
Result<model::UpdateVaultItemsResponse> SendItem(const log::LMRLogger& logger,
                                                 const session::LmrSession& session,
                                                 const local::DecryptedVault& vault,
                                                 const local::DecryptedVaultItem& item) {
  auto record = item.Encrypt(vault.Key);
  if (!record) return std::unexpected(record.error());
  std::vector<model::VaultItem> records{std::move(*record)};
  auto body = EncryptRequestBody(session, records);
  if (!body) return std::unexpected(body.error());
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto request = InitRequest(session, transport::HttpMethod::kPatch,
                             base->UpdateVaultItems(vault.UUID, vault.ContentVersion),
                             std::move(*body));
  if (!request) return std::unexpected(request.error());
  model::UpdateVaultItemsResponse out;
  if (Status st = EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

}  // namespace

Result<model::UpdateVaultItemsResponse> CreateVaultItem(const log::LMRLogger& logger,
                                                        const session::LmrSession& session,
                                                        const local::DecryptedVault& vault,
                                                        std::string_view template_uuid,
                                                        std::string_view overview,
                                                        std::string_view details) {
  auto id = uuid::New();
  if (!id) return std::unexpected(id.error());
  auto item = local::NewDecryptedVaultItem(id->Short(), vault.UUID, std::string(template_uuid));
  // A new item is in use. Sent without a trash state it would be passed over by every search
  // that leaves the Trash out, and could never be moved to the Trash.
  item.Trashed = "N";
  if (Status st = item.SetDetailsData(details); !st) return std::unexpected(st.error());
  if (Status st = item.SetOverviewData(overview); !st) return std::unexpected(st.error());
  return SendItem(logger, session, vault, item);
}

Result<model::UpdateVaultItemsResponse> UpdateVaultItem(const log::LMRLogger& logger,
                                                        const session::LmrSession& session,
                                                        const local::DecryptedVault& vault,
                                                        local::DecryptedVaultItem item) {
  item.UpdatedAt = Time::Now();
  return SendItem(logger, session, vault, item);
}

std::optional<Error> FailedItemError(const model::UpdateVaultItemsResponse& response) {
  if (response.FailedItems.empty()) return std::nullopt;
  std::int64_t code = response.FailedItems.begin()->second;
  return errors::LmrError(static_cast<int>(code), errors::ErrorCodeMessage(code));
}

}  // namespace lmr::action
