/*
 * Empties the Trash of one vault chosen from those held in the sign-in. The query must match
 * exactly one vault; that vault's UUID and content version then go to the service.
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

Status DeleteTrash(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  // With two vaults matching, the error begins "2 vaults matching query" and nothing is emptied.
  auto vault = FindOneVault(local::VaultsMatchingQuery(ctx.SignedIn->Vaults, query),
                            "matching query " + Quote(query) + ", please reference by UUID",
                            "vault " + query + " not found");
  if (!vault) return Fail(vault.error());
  // The content version is the one in the sign-in's copy of the vault; it is not fetched again
  // here.
  Status st = action::EmptyTrash(client, vault->Sealed.UUID, vault->Sealed.ContentVersion);
  if (!st) return Fail(st.error());
  return {};
}

}  // namespace

const CommandRow kDeleteTrash = {
    .Name = "delete trash",
    .Synopsis = "Empties the trash for a given vault.",
    .Help = R"(usage: lmr delete trash <vault>

Empties the trash for a given vault.

Specify <vault> by UUID or name.)",
    .Needs = Need::kVaults,
    .Arguments = {"<vault>"},
    .Run = DeleteTrash,
};

}  // namespace lmr::command
