#include "server/action/itemupdates.h"

#include <vector>

#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "server/errors/errors.h"
#include "server/model/vaultitem.h"
#include "util/time.h"
#include "uuid/uuid.h"

namespace lmr::action {

namespace {

// Sends the one sealed item at the content version the vault had when it was fetched.
Result<model::UpdateVaultItemsResponse> SendItem(Client& client,
                                                 const local::DecryptedVault& vault,
                                                 const local::DecryptedVaultItem& item) {
  auto record = item.Encrypt(vault.Key);
  if (!record) return Fail(record.error());
  std::vector<model::VaultItem> records{std::move(*record)};
  return client.Exchange<model::UpdateVaultItemsResponse>(
      transport::HttpMethod::kPatch,
      [&](const url::LmrURL& u) {
        return u.UpdateVaultItems(vault.Sealed.UUID, vault.Sealed.ContentVersion);
      },
      records);
}

}  // namespace

Result<model::UpdateVaultItemsResponse> CreateVaultItem(Client& client,
                                                        const local::DecryptedVault& vault,
                                                        std::string_view template_uuid,
                                                        std::string_view overview,
                                                        std::string_view details) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  auto item =
      local::NewDecryptedVaultItem(id->Short(), vault.Sealed.UUID, std::string(template_uuid));
  // A new item is in use. Sent without a trash state it would be passed over by every search
  // that leaves the Trash out, and could never be moved to the Trash.
  item.Trashed = std::string("N");  // built, then moved: GCC 12 misreads assigning the literal here
  if (Status st = item.SetDetailsData(details); !st) return Fail(st.error());
  if (Status st = item.SetOverviewData(overview); !st) return Fail(st.error());
  return SendItem(client, vault, item);
}

Result<model::UpdateVaultItemsResponse> UpdateVaultItem(Client& client,
                                                        const local::DecryptedVault& vault,
                                                        local::DecryptedVaultItem item) {
  item.UpdatedAt = Time::Now();
  return SendItem(client, vault, item);
}

std::optional<Error> FailedItemError(const model::UpdateVaultItemsResponse& response) {
  if (response.FailedItems.empty()) return std::nullopt;
  std::int64_t code = response.FailedItems.begin()->second;
  return errors::LmrError(static_cast<int>(code), errors::ErrorCodeMessage(code));
}

}  // namespace lmr::action
