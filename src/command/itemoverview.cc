#include "command/itemoverview.h"

#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "server/action/itemupdates.h"
#include "text/unicode.h"

namespace lmr::command {

Result<std::string> constructItemOverview(std::string_view category, std::string_view title,
                                          std::string_view url, std::string_view tags) {
  local::DecryptedVaultItemOverview overview;
  if (!url.empty()) {
    // Case is ignored, so "LOGIN" passes, and without a URL the category is not checked at all.
    if (!text::EqualFold(category, "login") && !text::EqualFold(category, "password")) {
      return Fail("Optional flag --url only allowed for Login and Password items");
    }
    overview.URL = std::string(url);
    overview.URLs.push_back({"", std::string(url)});
  }
  if (!tags.empty()) {
    std::size_t start = 0;
    while (true) {
      std::size_t comma = tags.find(',', start);
      // For the last tag comma is npos, and substr cuts the oversized count to what is left.
      // Spaces and empty tags are kept: "a,,b" gives "a", "" and "b".
      overview.Tags.emplace_back(tags.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  overview.Title = title.empty() ? "Untitled " + text::Title(category) : std::string(title);
  return json::Marshal(overview);
}

Result<CreatedItem> CreateItem(action::Client& client,
                               const local::DecryptedVault& vault, std::string_view template_uuid,
                               std::string_view overview, std::string_view details) {
  auto answer = action::CreateVaultItem(client, vault, template_uuid, overview, details);
  if (!answer) return Fail(answer.error());
  if (auto failed = action::FailedItemError(*answer)) return Fail(*failed);
  auto updated = answer->UpdatedUUIDs();
  if (updated.empty()) return CreatedItem{};
  return CreatedItem{true, updated[0]};
}

std::string CreatedItemJSON(const std::string& item_uuid, const std::string& vault_uuid) {
  local::DecryptedVaultItem out;
  out.UUID = item_uuid;
  out.VaultUUID = vault_uuid;
  return json::Marshal(out);
}

}  // namespace lmr::command
