#include "command/item_matches.h"

#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

struct LineWords {
  std::string_view noun;     // "item" or "document"
  std::string_view command;  // what to run for one item
};

// kGetItem leaves the switch to share the last return. Without a default label, a compiler can
// warn about an enumerator that was forgotten.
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

}  // namespace

Result<std::string> MultipleMatchesErrorString(MatchReport report, const VaultFetcher& get_vaults,
                                               const std::vector<local::DecryptedVaultItem>& items,
                                               std::string_view query) {
  const LineWords words = WordsFor(report);
  std::string text = "multiple items found with query " + Quote(query) +
                     ", please choose one of the following matches: \n";
  std::vector<std::string> vault_uuids;
  for (const auto& item : items) vault_uuids.push_back(item.VaultUUID);
  Status st = get_vaults(vault_uuids, [&](std::size_t index, local::DecryptedVault& vault) -> Status {
    const local::DecryptedVaultItem& item = items[index];
    auto overview = item.StrongOverview();
    if (!overview) return Fail(overview.error());
    text += "\tfor the ";
    text += words.noun;
    // The report spans several lines: the names from the account are escaped whole.
    text += " " + EscapeControls(overview->Title) + " in vault " +
            EscapeControls(vault.Attrs.Name) + ", run `lmr ";
    text += words.command;
    text += " " + EscapeControls(item.UUID) + "`\n";
    return Status{};
  });
  if (!st) return Fail(st.error());
  return text;
}

}  // namespace lmr::command
