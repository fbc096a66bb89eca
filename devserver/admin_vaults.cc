// Test controls over vaults and items: what the store holds for one person, and changing the
// rights of one access record.
#include <nlohmann/json.hpp>

#include "service.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

using OJson = nlohmann::ordered_json;

}  // namespace

Answer Service::AdminVaults(Call& c) {
  auto user =
      store_.QueryOne("SELECT uuid FROM users WHERE email = ?", {c.req.get_param_value("email")});
  if (!user) return Internal(user.error());
  if (!*user) return ErrorAnswer(404, 0, "no user with that e-mail address");
  auto vaults = ReachableVaults(store_, (*user)->Text(0));
  if (!vaults) return Internal(vaults.error());
  OJson out = OJson::array();
  for (const std::string& uuid : *vaults) {
    auto v = store_.QueryOne("SELECT type, content_version FROM vaults WHERE uuid = ?", {uuid});
    if (!v) return Internal(v.error());
    if (!*v) continue;
    auto rows =
        store_.Query("SELECT body FROM items WHERE vault_uuid = ? ORDER BY rowid", {uuid});
    if (!rows) return Internal(rows.error());
    // The stored item headers; the sealed overviews are of no use to a test.
    OJson items = OJson::array();
    for (const Row& row : *rows) {
      OJson item = OJson::parse(row.Text(0), nullptr, false);
      if (!item.is_object()) continue;
      item.erase("encOverview");
      item.erase("encDetails");
      items.push_back(std::move(item));
    }
    out.push_back({{"uuid", uuid},
                   {"type", (*v)->Text(0)},
                   {"contentVersion", (*v)->Int(1)},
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
  auto row = store_.QueryOne("SELECT body FROM vault_access WHERE vault_uuid = ? AND accessor_uuid = ?",
                             {vault, accessor});
  if (!row) return Internal(row.error());
  if (!*row) return ErrorAnswer(404, 0, "no access record for that vault and accessor");
  OJson body = OJson::parse((*row)->Text(0), nullptr, false);
  body["acl"] = acl;
  if (Status st = store_.Exec(
          "UPDATE vault_access SET acl = ?, body = ? WHERE vault_uuid = ? AND accessor_uuid = ?",
          {static_cast<std::int64_t>(acl), body.dump(), vault, accessor});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, "{\"ok\":true}"};
}

}  // namespace lmr::devserver
