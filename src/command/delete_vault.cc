#include "command/delete_vault.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/vaults.h"

namespace lmr::command {

std::string DeleteVaultCommand::Synopsis() const { return "Remove a vault."; }

std::string DeleteVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete vault <vault>

Removes a vault.

Specify <vault> by UUID or name.)");
}

int DeleteVaultCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <vault>"));
  const std::string& query = positional[0];
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  auto vault = FindOneVault(client, *signed_in, query, "matching");
  if (!vault) return ReturnError(vault.error());
  if (Status st = client.DeleteVault(vault->UUID); !st) {
    return ReturnError(st.error());
  }
  return 0;
}

}  // namespace lmr::command
