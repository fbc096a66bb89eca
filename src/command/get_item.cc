#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/client.h"
#include "uuid/uuid.h"

namespace lmr::command {

namespace {

// Both the item and its vault named exactly: no search, and so no Trash filter either.
bool NamedExactly(const Context& ctx) {
  return uuid::IsValidClientUUID(ctx.Positional[0]) &&
         uuid::IsValidClientUUID(flag::GetFlag("vault"));
}

// An item named exactly is fetched with the key sets alone.
Need GetItemNeeds(const Context& ctx) {
  return NamedExactly(ctx) ? Need::kKeySets : Need::kItemSearch;
}

Status GetItem(Context& ctx) {
  action::Client& client = *ctx.Client;
  const SignedIn* signed_in = ctx.SignedIn;
  const std::string& query = ctx.Positional[0];
  std::string vault_query = flag::GetFlag("vault");

  Result<local::DecryptedVaultItem> item;
  if (NamedExactly(ctx)) {
    item = client.GetItemDetails(vault_query, query, signed_in->Keys.All);
  } else {
    const auto trash = flag::CheckFlag("include-trash").has_value()
                           ? action::Client::Trash::kIncluded
                           : action::Client::Trash::kLeftOut;
    auto found = client.GetOneMatchingItem(query, vault_query, signed_in->Vaults,
                                           signed_in->Keys.All, trash);
    if (!found) return Fail(found.error());
    item =
        FindOneItem(client, signed_in->Keys.All, std::move(*found), query, MatchReport::kGetItem);
  }
  if (!item) return Fail(item.error());
  SecretString text = json::MarshalSecret(*item);
  text += '\n';
  PrintSecret(ctx, text.view());
  return {};
}

}  // namespace

const CommandRow kGetItem = {
    .Name = "get item",
    .Synopsis = "Get item details.",
    .Help = R"(usage: lmr get item <item> [--vault=<vault>] [--include-trash]

Returns details about an item.

Specifiy <item> by UUID, name, or domain. Optionally, specifiy <vault> by UUID
or name.

Optional Flags:

   --include-trash :   include items in the Trash)",
    .Needs = Need::kItemSearch,
    .NeedsFor = GetItemNeeds,
    .Arguments = {"<item>"},
    .Run = GetItem,
};

}  // namespace lmr::command
