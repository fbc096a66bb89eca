#include "command/get_vault.h"

#include "command/signedin.h"
#include "flag/flag.h"

namespace lmr::command {

std::string GetVaultCommand::Synopsis() const { return "Get details about a vault."; }

std::string GetVaultCommand::Help() const {
  return TrimHelp(R"(usage: lmr get vault <vault>

Returns details about a vault.

Specify <vault> by UUID or name.)");
}

int GetVaultCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <vault>"));
  const std::string& query = positional[0];
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  auto vault = FindOneVault(client, *signed_in, query, "found with");
  if (!vault) return ReturnError(vault.error());
  Out() << vault->Attrs.String() << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
