#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/vaults.h"

namespace lmr::command {

namespace {

Status DeleteVault(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  SignedIn* signed_in = ctx.SignedIn;
  auto vault = FindOneVault(*signed_in, query, "matching");
  if (!vault) return Fail(vault.error());
  if (Status st = client.DeleteVault(vault->UUID); !st) {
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
