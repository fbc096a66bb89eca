#include "command/delete_trash.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/vaults.h"

namespace lmr::command {

std::string DeleteTrashCommand::Synopsis() const { return "Empties the trash for a given vault."; }

std::string DeleteTrashCommand::Help() const {
  return TrimHelp(R"(usage: lmr delete trash <vault>

Empties the trash for a given vault.

Specify <vault> by UUID or name.)");
}

int DeleteTrashCommand::Run(const std::vector<std::string>& args) {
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
  Status st = client.EmptyTrash(vault->UUID, vault->ContentVersion);
  if (!st) return ReturnError(st.error());
  return 0;
}

}  // namespace lmr::command
