#include "command/findone.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/keysets.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

Status GetVault(Context& ctx) {
  // Index 0 is read unchecked and relies on the row's Arguments entry.
  const std::string& query = ctx.Positional[0];
  auto vault = FindOneVault(local::VaultsMatchingQuery(ctx.SignedIn->Vaults, query),
                            "found with query " + Quote(query) + ", please reference by UUID",
                            "vault " + query + " not found");
  if (!vault) return Fail(vault.error());
  ctx.Out << vault->Attrs.String() << "\n";
  return {};
}

}  // namespace

const CommandRow kGetVault = {
    .Name = "get vault",
    .Synopsis = "Get details about a vault.",
    .Help = R"(usage: lmr get vault <vault>

Returns details about a vault.

Specify <vault> by UUID or name.)",
    .Needs = Need::kVaults,
    .Arguments = {"<vault>"},
    .Run = GetVault,
};

}  // namespace lmr::command
