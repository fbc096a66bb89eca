#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"

namespace lmr::command {

namespace {

Status ListItems(Context& ctx) {
  action::Client& client = *ctx.Client;
  std::string vault_query = flag::GetFlag("vault");
  SignedIn* signed_in = ctx.SignedIn;
  bool include_trash = flag::CheckFlag("include-trash").has_value();
  // Each item is written as soon as it is open, into text that reaches standard output only
  // when every vault has been read: the items themselves are never held all at once, and a
  // failure part way prints nothing. The text grows in pieces, so it is never copied to grow.
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::string> pieces(1, "[");
  bool first = true;
  auto st = client.ForEachMatchingItemInVault("", vault_query, signed_in->Vaults,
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
  if (!st) return Fail(st.error());
  for (const auto& piece : pieces) ctx.Out << piece;
  ctx.Out << "]\n";
  return {};
}

}  // namespace

const CommandRow kListItems = {
    .Name = "list items",
    .Synopsis = "Get a list of items.",
    .Help = R"(usage: lmr list items [--vault=<vault>] [--include-trash]

Returns a list of items.

Specifiy <vault> by UUID or name. If no vault is specified, the items in all vaults are listed.

Optional Flags:

   --include-trash :   include items in the Trash)",
    .Needs = Need::kItemSearch,
    .Run = ListItems,
};

}  // namespace lmr::command
