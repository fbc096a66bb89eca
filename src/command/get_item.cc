#include "command/get_item.h"

#include <openssl/crypto.h>

#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "local/itemfields.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "util/quote.h"
#include "uuid/uuid.h"

namespace lmr::command {

namespace {

// The flag only this command reads; the lookup's are in the header.
constexpr flag::Flag kGetItemFields{"fields", "<names>",
                                    "print only the named fields (comma-separated)"};

// Both the item and its vault named exactly: no search, and so no Trash filter either.
bool NamedExactly(const Context& ctx) {
  return uuid::IsValidClientUUID(ctx.Positional[0]) &&
         uuid::IsValidClientUUID(flag::GetFlag(kGetItemVault));
}

}  // namespace

// An item named exactly is fetched with the key sets alone.
Need ItemLookupNeeds(const Context& ctx) {
  return NamedExactly(ctx) ? Need::kKeySets : Need::kItemSearch;
}

Result<local::DecryptedVaultItem> LookUpItem(Context& ctx) {
  action::Client& client = *ctx.Client;
  const action::SignedIn* signed_in = ctx.SignedIn;
  const std::string& query = ctx.Positional[0];
  std::string vault_query = flag::GetFlag(kGetItemVault);

  Result<local::DecryptedVaultItem> item;
  if (NamedExactly(ctx)) {
    item = action::GetItemDetails(client, vault_query, query, signed_in->Keys.All);
  } else {
    const auto trash = flag::CheckFlag(kGetItemIncludeTrash).has_value() ? action::Trash::kIncluded
                                                                    : action::Trash::kLeftOut;
    auto found = action::GetOneMatchingItem(client, query, vault_query, signed_in->Vaults,
                                            signed_in->Keys.All, trash);
    if (!found) return Fail(found.error());
    item =
        FindOneItem(client, signed_in->Keys.All, std::move(*found), query, MatchReport::kGetItem);
  }
  return item;
}

namespace {

// `--fields`: one field's value raw, as `get totp` prints a code, or several as one JSON
// object of the names as given, in their order.
Status PrintFields(Context& ctx, const local::DecryptedVaultItem& item, std::string_view names) {
  std::vector<std::string_view> wanted;
  for (std::size_t start = 0;;) {
    std::size_t comma = names.find(',', start);
    wanted.push_back(names.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  const std::vector<local::ItemField> fields = local::FieldsOf(item);
  std::vector<const local::ItemField*> found;
  for (std::string_view name : wanted) {
    const local::ItemField* field = local::FindField(fields, name);
    if (!field) {
      return Fail("Item " + ctx.Positional[0] + " does not contain the field " + Quote(name));
    }
    found.push_back(field);
  }
  // Room for every value written with escapes, so that the buffer never grows and leaves a
  // copy behind in memory it gave back.
  std::size_t room = 3;
  for (std::size_t i = 0; i < found.size(); ++i) {
    room += 6 * (wanted[i].size() + found[i]->Value.size()) + 6;
  }
  std::string out;
  out.reserve(room);
  if (found.size() == 1) {
    out.assign(found[0]->Value);
  } else {
    json::Writer w(out);
    w.BeginObject();
    for (std::size_t i = 0; i < found.size(); ++i) {
      w.Key(wanted[i]);
      w.String(found[i]->Value);
    }
    w.EndObject();
  }
  out += '\n';
  ctx.Out << out;
  OPENSSL_cleanse(out.data(), out.size());
  return {};
}

Status GetItem(Context& ctx) {
  auto item = LookUpItem(ctx);
  if (!item) return Fail(item.error());
  if (auto names = flag::CheckFlag(kGetItemFields)) return PrintFields(ctx, *item, *names);
  ctx.Out << json::Marshal(*item) << "\n";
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

   --include-trash :   include items in the Trash
   --fields=<names> :  print only the named fields (comma-separated))",
    .Needs = Need::kItemSearch,
    .NeedsFor = ItemLookupNeeds,
    .Arguments = {"<item>"},
    .Flags = {&kGetItemVault, &kGetItemIncludeTrash, &kGetItemFields},
    .Run = GetItem,
};

}  // namespace lmr::command
