#include "command/create_item.h"

#include "command/itemoverview.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/client.h"
#include "server/action/vaults.h"
#include "text/unicode.h"
#include "util/quote.h"

namespace lmr::command {

std::string CreateItemCommand::Synopsis() const { return "Create a new item."; }

std::string CreateItemCommand::Help() const {
  return TrimHelp(R"(usage: lmr create item <category> <encodeditem> [--title=<title>] [--url=<url>]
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
   lmr encode)");
}

int CreateItemCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <category>"));
  if (positional.size() == 1) return ReturnError(Error("Missing argument: <encodeditem>"));
  const std::string& category = positional[0];
  const std::string& encoded = positional[1];
  if (text::EqualFold(category, "document")) {
    return ReturnError(Error("To create a Document item, use `lmr create document`"));
  }
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  auto vaults = client.GetAllVaults(signed_in->Keys.All);
  if (!vaults) return ReturnError(vaults.error());

  local::DecryptedVault vault;
  if (auto vault_query = flag::CheckFlag("vault")) {
    auto matches = local::VaultsMatchingQuery(*vaults, *vault_query);
    if (matches.empty()) return ReturnError(Error("Vault " + *vault_query + " not found"));
    if (matches.size() > 1) {
      return ReturnError(Error(std::to_string(matches.size()) + " vaults found with query " +
                              Quote(*vault_query) + ", please reference with UUID"));
    }
    vault = std::move(matches[0]);
  } else {
    auto personal = local::VaultsOfType(*vaults, "P");
    if (personal.empty()) return ReturnError(Error("No Personal vault found"));
    vault = std::move(personal[0]);
  }

  auto templates = client.GetTemplates();
  if (!templates) return ReturnError(Error("Unable to build list of item categories"));
  auto chosen = templates->TemplateWithName(category);
  if (!chosen) return ReturnError(Error("Item category \"" + category + "\" not found"));

  auto overview = constructItemOverview(category, flag::GetFlag("title"), flag::GetFlag("url"),
                                        flag::GetFlag("tags"));
  if (!overview) return ReturnError(overview.error());
  auto created = CreateItem(client, vault, chosen->UUID, *overview, encoded);
  if (!created) return ReturnError(created.error());
  // An answer that lists no item at all ends in failure with nothing to say.
  if (!created->Written) return 1;
  Out() << CreatedItemJSON(created->UUID, vault.UUID) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
