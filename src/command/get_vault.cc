#include "command/get_vault.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/vaults.h"
#include "util/quote.h"

namespace lmr::command {

std::string GetVaultCommand::Synopsis() const { return "Get details about a vault."; }

std::string GetVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr get vault <vault>

Returns details about a vault.

Specify <vault> by UUID or name.)");
}

int GetVaultCommand::Run(const std::vector<std::string>& args) {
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
    return ReturnError(Error(std::to_string(matches.size()) + " vaults found with query " +
                            Quote(query) + ", please reference by UUID"));
  }
  if (matches.empty()) return ReturnError(Error("vault " + query + " not found"));
  Out() << matches[0].Attrs.String() << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
