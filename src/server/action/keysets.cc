/*
 * Fetches the caller's key sets, alone or together with the vaults and the account record, and
 * opens them with the session's master unlock key. In the combined fetch one callback handles the
 * answers by index, and the vaults are opened with the key sets stored just before.
 */
#include "server/action/keysets.h"

#include "server/action/client.h"
#include "server/action/vaults.h"
#include "server/model/account.h"
#include "server/model/keyset.h"
#include "server/model/vault.h"

namespace lmr::action {

Result<model::EncryptedKeySets> GetEncryptedKeySets(Client& client) {
  return client.Get<model::EncryptedKeySets>([](const url::LmrURL& u) { return u.KeySets(); });
}

Result<local::DecryptedKeySets> GetKeySets(Client& client) {
  auto sets = GetEncryptedKeySets(client);
  if (!sets) return Fail(sets.error());
  return local::DecryptEncryptedKeySets(client.Session().MUK, *sets);
}

Result<SignedIn> GetKeySetsAndVaults(Client& client, bool check_me) {
  const std::string me = model::AccountAttrString({model::AccountAttr::kMe});
  // The positions here are the case numbers in the switch below; reorder both together.
  std::vector<Endpoint> endpoints = {
      [](const url::LmrURL& u) { return u.KeySets(); },
      [](const url::LmrURL& u) { return u.GetVaults(); },
  };
  // `me` is captured by reference and outlives the `GetEach` call that uses it.
  if (check_me) endpoints.push_back([&](const url::LmrURL& u) { return u.AccountInfo(me); });

  SignedIn out;
  Status st =
      client.GetEach(endpoints, [&](std::size_t index, Result<std::string>& body) -> Status {
        switch (index) {
          case 0: {
            auto sets = client.Open<model::EncryptedKeySets>(std::move(body));
            if (!sets) return Fail(sets.error());
            auto keys = local::DecryptEncryptedKeySets(client.Session().MUK, *sets);
            if (!keys) return Fail(keys.error());
            out.Keys = std::move(*keys);
            return {};
          }
          case 1: {
            auto vaults = client.Open<std::vector<model::Vault>>(std::move(body));
            if (!vaults) return Fail(vaults.error());
            // Reads `out.Keys`, which case 0 fills, so the key sets must be handled before the
            // vaults.
            out.Vaults = OpenVaults(client.Log(), *vaults, out.Keys.All);
            return {};
          }
          // Index 2, present only with `check_me`.
          default: {
            auto info = client.Open<model::AccountInfo>(std::move(body));
            if (!info) return Fail(info.error());
            return {};
          }
        }
      });
  if (!st) return Fail(st.error());
  return out;
}

}  // namespace lmr::action
