#include "command/findone.h"
#include "command/itemoverview.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "server/action/vaults.h"
#include "server/model/template.h"
#include "text/unicode.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kCreateItemTitle{
    "title", "<title>", "the item's title; without it, \"Untitled\" and the category"};
constexpr flag::Flag kCreateItemURL{"url", "<url>", "the website of a Login or Password item"};
constexpr flag::Flag kCreateItemVault{
    "vault", "<vault>",
    "the vault to create the item in, by UUID or name; without it, the first Personal vault"};
constexpr flag::Flag kCreateItemTags{"tags", "<tags>", "tags for the item, separated by commas"};

// Runs as the row's Check, after the argument check, so position 0 exists. The comparison ignores
// case: "Document" is refused as well.
Status RefuseDocuments(const Context& ctx) {
  if (text::EqualFold(ctx.Positional[0], "document")) {
    return Fail("To create a Document item, use `lmr create document`");
  }
  return {};
}

Status CreateItemOfCategory(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& category = ctx.Positional[0];
  const std::string& encoded = ctx.Positional[1];
  const auto& vaults = ctx.SignedIn->Vaults;

  local::DecryptedVault vault;
  if (auto vault_query = flag::CheckFlag(kCreateItemVault)) {
    auto named =
        FindOneVault(local::VaultsMatchingQuery(vaults, *vault_query),
                     "found with query " + Quote(*vault_query) + ", please reference with UUID",
                     "Vault " + *vault_query + " not found");
    if (!named) return Fail(named.error());
    vault = std::move(*named);
  } else {
    auto personal = local::VaultsOfType(vaults, "P");
    if (personal.empty()) return Fail("No Personal vault found");
    vault = std::move(personal[0]);
  }

  auto templates = action::GetTemplates(client);
  if (!templates) return Fail("Unable to build list of item categories");
  auto chosen = templates->TemplateWithName(category);
  if (!chosen) return Fail("Item category \"" + category + "\" not found");

  auto overview =
      constructItemOverview(category, flag::GetFlag(kCreateItemTitle),
                            flag::GetFlag(kCreateItemURL), flag::GetFlag(kCreateItemTags));
  if (!overview) return Fail(overview.error());
  auto created = CreateItem(client, vault, chosen->UUID, *overview, encoded);
  if (!created) return Fail(created.error());
  // An answer that lists no item at all ends in failure with nothing to say.
  if (!created->Written) {
    ctx.QuietExitStatus = 1;
    return {};
  }
  ctx.Out << CreatedItemJSON(created->UUID, vault.Sealed.UUID) << "\n";
  return {};
}

}  // namespace

// Asking for kVaults is what fills the SignedIn that the handler dereferences without a check.
const CommandRow kCreateItem = {
    .Name = "create item",
    .Synopsis = "Create a new item.",
    .Help = R"(usage: lmr create item <category> <encodeditem> [--title=<title>] [--url=<url>]
                      [--vault=<vault>] [--tags=<tags>]

Creates an item. When you create an item, its UUID is returned.

Specify <vault> by UUID or name.

Categories are:

   Login          Bank Account      Membership         Server
   Secure Note    Database          Outdoor License    Social Security Number
   Credit Card    Driver License    Passport           Software License
   Identity       Email Account     Reward Program     Wireless Router

See also:

   lmr get template
   lmr encode)",
    .Needs = Need::kVaults,
    .Arguments = {"<category>", "<encodeditem>"},
    .SecretArguments = {false, true},  // the item, passwords and all
    .Flags = {&kCreateItemTitle, &kCreateItemURL, &kCreateItemVault, &kCreateItemTags},
    .Check = RefuseDocuments,
    .Run = CreateItemOfCategory,
};

}  // namespace lmr::command
