#include "command/delete_vault.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/vaults.h"
#include "util/quote.h"

namespace lmr::command {

std::string DeleteVaultCommand::Synopsis() const { return "Remove a vault."; }

std::string DeleteVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete vault <vault>

Removes a vault.

Specify <vault> by UUID or name.)");
}

int DeleteVaultCommand::Run(const std::vector<std::string>& args) {
  auto resumed = session::Init(Log());
  if (!resumed) return ReturnError(resumed.error());
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <vault>"));
  const std::string& query = positional[0];
  auto signed_in = WithKeySets(Log(), std::move(resumed->Session));
  if (!signed_in) return ReturnError(signed_in.error());
  auto vaults = action::GetAllVaults(Log(), signed_in->Session, signed_in->Keys.All);
  if (!vaults) return ReturnError(vaults.error());
  auto matches = local::VaultsMatchingQuery(*vaults, query);
  if (matches.size() > 1) {
    return ReturnError(Error(std::to_string(matches.size()) + " vaults matching query " +
                            Quote(query) + ", please reference by UUID"));
  }
  if (matches.empty()) return ReturnError(Error("vault " + query + " not found"));
  const local::DecryptedVault& vault = matches[0];
  if (Status st = action::DeleteVault(Log(), signed_in->Session, vault.UUID); !st) return ReturnError(st.error());
  return 0;
}

}  // namespace lmr::command
