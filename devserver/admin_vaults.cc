// Test controls over vaults and items: what the store holds for one person, and changing the
// rights of one access record.
#include <nlohmann/json.hpp>

#include "db/items.h"
#include "db/users.h"
#include "db/vault_access.h"
#include "db/vaults.h"
#include "service.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

using OJson = nlohmann::ordered_json;

}  // namespace

Answer Service::AdminVaults(Call& c) {
  auto user = db::UserByEmail(store_, c.req.get_param_value("email"));
  if (!user) return Internal(user.error());
  if (!*user) return ErrorAnswer(404, 0, "no user with that e-mail address");
  auto vaults = ReachableVaults(store_, (*user)->uuid);
  if (!vaults) return Internal(vaults.error());
  OJson out = OJson::array();
  for (const std::string& uuid : *vaults) {
    auto v = db::FindVault(store_, uuid);
    if (!v) return Internal(v.error());
    if (!*v) continue;
    auto rows = db::ItemsOfVault(store_, uuid);
    if (!rows) return Internal(rows.error());
    // The stored item headers; the sealed overviews are of no use to a test.
    OJson items = OJson::array();
    for (const db::ItemRow& row : *rows) {
      OJson item = OJson::parse(row.body, nullptr, false);
      if (!item.is_object()) continue;
      item.erase("encOverview");
      item.erase("encDetails");
      items.push_back(std::move(item));
    }
    out.push_back({{"uuid", uuid},
                   {"type", (*v)->type},
                   {"contentVersion", (*v)->content_version},
                   {"items", std::move(items)}});
  }
  return Answer{200, out.dump()};
}

Answer Service::AdminAcl(Call& c) {
  OJson in = OJson::parse(std::string_view(c.body.data(), c.body.size()), nullptr, false);
  if (!in.is_object() || !in.contains("acl") || !in["acl"].is_number_unsigned()) {
    return BadRequest("the body must hold vaultUuid, accessorUuid and acl");
  }
  const std::string vault = in.value("vaultUuid", "");
  const std::string accessor = in.value("accessorUuid", "");
  const std::uint64_t acl = in["acl"].get<std::uint64_t>();
  auto row = db::FindAccess(store_, vault, accessor);
  if (!row) return Internal(row.error());
  if (!*row) return ErrorAnswer(404, 0, "no access record for that vault and accessor");
  OJson body = OJson::parse((*row)->body, nullptr, false);
  body["acl"] = acl;
  if (Status st =
          db::SetAccess(store_, vault, accessor, static_cast<std::int64_t>(acl), body.dump());
      !st) {
    return Internal(st.error());
  }
  return Answer{200, "{\"ok\":true}"};
}

}  // namespace lmr::devserver
