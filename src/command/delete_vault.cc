/*
 * Deletes one vault chosen from those held in the sign-in. DeleteVault gives up unless the query
 * matches exactly one vault, then asks the service to delete that vault by UUID.
 */
#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/keysets.h"
#include "server/action/vaults.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

Status DeleteVault(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  // FindOneVault completes the first text by putting the count in front, as in "3 vaults matching
  // query"; the second is used whole.
  auto vault = FindOneVault(local::VaultsMatchingQuery(ctx.SignedIn->Vaults, query),
                            "matching query " + Quote(query) + ", please reference by UUID",
                            "vault " + query + " not found");
  if (!vault) return Fail(vault.error());
  if (Status st = action::DeleteVault(client, vault->Sealed.UUID); !st) {
    return Fail(st.error());
  }
  return {};
}

}  // namespace

const CommandRow kDeleteVault = {
    .Name = "delete vault",
    .Synopsis = "Remove a vault.",
    .Help = R"(usage: lmr delete vault <vault>

Removes a vault.

Specify <vault> by UUID or name.)",
    .Needs = Need::kVaults,
    .Arguments = {"<vault>"},
    .Run = DeleteVault,
};

}  // namespace lmr::command
