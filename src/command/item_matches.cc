#include "command/item_matches.h"

#include "server/action/client.h"
#include "server/action/vaults.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

struct LineWords {
  std::string_view noun;     // "item" or "document"
  std::string_view command;  // what to run for one item
};

LineWords WordsFor(MatchReport report) {
  switch (report) {
    case MatchReport::kDeleteItem:
      return {"item", "delete item"};
    case MatchReport::kGetDocument:
      return {"document", "get document"};
    case MatchReport::kGetTOTP:
      return {"item", "get totp"};
    case MatchReport::kGetItem:
      break;
  }
  return {"item", "get item"};
}

Result<std::string> ReportWithVaults(MatchReport report, action::Client& client,
                                     const crypto::KeySets& key_sets,
                                     const std::vector<local::DecryptedVaultItem>& items,
                                     std::string_view query) {
  VaultFetcher get_vault = [&](std::string_view vault_uuid) {
    return client.GetVault(key_sets, vault_uuid);
  };
  return MultipleMatchesErrorString(report, get_vault, items, query);
}

}  // namespace

Result<std::string> MultipleMatchesErrorString(MatchReport report, const VaultFetcher& get_vault,
                                               const std::vector<local::DecryptedVaultItem>& items,
                                               std::string_view query) {
  const LineWords words = WordsFor(report);
  std::string text = "multiple items found with query " + Quote(query) +
                     ", please choose one of the following matches: \n";
  for (const auto& item : items) {
    auto vault = get_vault(item.VaultUUID);
    if (!vault) return std::unexpected(vault.error());
    auto overview = item.StrongOverview();
    if (!overview) return std::unexpected(overview.error());
    text += "\tfor the ";
    text += words.noun;
    // The report spans several lines: the names from the account are escaped whole.
    text += " " + EscapeControls(overview->Title) + " in vault " +
            EscapeControls(vault->Attrs.Name) + ", run `lmr ";
    text += words.command;
    text += " " + EscapeControls(item.UUID) + "`\n";
  }
  return text;
}

Result<std::string> multipleGetItemMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query) {
  return ReportWithVaults(MatchReport::kGetItem, client, key_sets, items, query);
}

Result<std::string> multipleDeleteItemMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query) {
  return ReportWithVaults(MatchReport::kDeleteItem, client, key_sets, items, query);
}

Result<std::string> multipleGetDocumentMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query) {
  return ReportWithVaults(MatchReport::kGetDocument, client, key_sets, items, query);
}

Result<std::string> multipleGetTOTPMatchesErrorString(
    action::Client& client,
    const crypto::KeySets& key_sets, const std::vector<local::DecryptedVaultItem>& items,
    std::string_view query) {
  return ReportWithVaults(MatchReport::kGetTOTP, client, key_sets, items, query);
}

}  // namespace lmr::command
