#include "command/list_vaults.h"

#include "command/signedin.h"
#include "json/json.h"
#include "server/action/vaults.h"

namespace lmr::command {

namespace {

struct VaultOutput {
  std::string UUID;
  std::string Name;

  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("uuid", &VaultOutput::UUID),
                           json::Field("name", &VaultOutput::Name));
  }
};

}  // namespace

}  // namespace lmr::command

namespace lmr::command {

std::string ListVaultsCommand::Synopsis() const { return "Get the list of vaults."; }

std::string ListVaultsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list vaults

Returns the list of vaults.)");
}

int ListVaultsCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  auto vaults = client.GetAllVaults(signed_in->Keys.All);
  if (!vaults) return ReturnError(vaults.error());
  std::vector<VaultOutput> out;
  for (const auto& vault : *vaults) out.push_back({vault.UUID, vault.Attrs.Name});
  Out() << json::Marshal(out) << "\n";
  Out().flush();
  (void)args;
  return 0;
}

}  // namespace lmr::command
