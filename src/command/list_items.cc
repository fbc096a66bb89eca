#include "command/list_items.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"

namespace lmr::command {

std::string ListItemsCommand::Synopsis() const { return "Get a list of items."; }

std::string ListItemsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list items [--vault=<vault>] [--include-trash]

Returns a list of items.

Specifiy <vault> by UUID or name. If no vault is specified, the items in all vaults are listed.

Optional Flags:

   --include-trash :   include items in the Trash)");
}

int ListItemsCommand::Run(const std::vector<std::string>& args) {
  (void)args;
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  std::string vault_query = flag::GetFlag("vault");
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  bool include_trash = flag::CheckFlag("include-trash").has_value();
  // Each item is written as soon as it is open, into text that reaches standard output only
  // when every vault has been read: the items themselves are never held all at once, and a
  // failure part way prints nothing. The text grows in pieces, so it is never copied to grow.
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::string> pieces(1, "[");
  bool first = true;
  auto st = client.ForEachMatchingItemInVault("", vault_query, signed_in->Keys.All,
      [&](const local::DecryptedVaultItem& item) {
        if (!include_trash && local::HiddenOutsideTrash(item)) return;
        if (pieces.back().size() >= kPiece) {
          pieces.emplace_back();
          pieces.back().reserve(kPiece + 4096);
        }
        if (!first) pieces.back() += ',';
        first = false;
        json::MarshalTo(pieces.back(), item);
      });
  if (!st) return ReturnError(st.error());
  for (const auto& piece : pieces) Out() << piece;
  Out() << "]\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
