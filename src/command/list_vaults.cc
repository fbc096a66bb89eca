#include "command/signedin.h"
#include "command/table.h"
#include "json/json.h"
#include "local/decryptedvault.h"
#include "server/action/keysets.h"
#include "server/action/vaults.h"

namespace lmr::command {

namespace {

struct VaultOutput {
  std::string UUID;
  std::string Name;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &VaultOutput::UUID),
                        json::Field("name", &VaultOutput::Name));
  }
};

Status ListVaults(Context& ctx) {
  action::SignedIn* signed_in = ctx.SignedIn;
  std::vector<VaultOutput> out;
  for (const auto& vault : signed_in->Vaults) out.push_back({vault.Sealed.UUID, vault.Attrs.Name});
  ctx.Out << json::Marshal(out) << "\n";
  return {};
}

}  // namespace

// The handler uses ctx.SignedIn without a null check, so it depends on this row asking for the
// vaults.
const CommandRow kListVaults = {
    .Name = "list vaults",
    .Synopsis = "Get the list of vaults.",
    .Help = R"(usage: lmr list vaults

Returns the list of vaults.)",
    .Needs = Need::kVaults,
    .Run = ListVaults,
};

}  // namespace lmr::command
