#include "command/list_items.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvaultitem.h"
#include "server/action/vaultitems.h"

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
  auto resumed = session::Init(Log());
  if (!resumed) return ReturnError(resumed.error());
  std::string vault_query = flag::GetFlag("vault");
  auto signed_in = WithKeySets(Log(), std::move(resumed->Session));
  if (!signed_in) return ReturnError(signed_in.error());
  bool include_trash = flag::CheckFlag("include-trash").has_value();
  auto items = action::ListMatchingItemsInVault(Log(), signed_in->Session, "", vault_query,
                                                signed_in->Keys.All);
  if (!items) return ReturnError(items.error());
  if (!include_trash) *items = local::ItemsNotTrashed(std::move(*items));
  // Written item by item, so the text of a large list is never held whole beside the items.
  Out() << '[';
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (i > 0) Out() << ',';
    Out() << json::Marshal((*items)[i]);
  }
  Out() << "]\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
