// Test controls over vaults and items: what the store holds for one person, and changing the
// rights of one access record.
#include <optional>
#include <string>
#include <vector>

#include "db/items.h"
#include "db/users.h"
#include "db/vault_access.h"
#include "db/vaults.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "server/model/vaultaccess.h"
#include "server/model/vaultitem.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// A vault as the store holds it, with its item headers; the sealed overviews and details are
// of no use to a test and left out.
struct StoredVault {
  std::string uuid, type;
  std::int64_t content_version = 0;
  std::vector<model::VaultItem> items;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &StoredVault::uuid),
                        json::Field("type", &StoredVault::type),
                        json::Field("contentVersion", &StoredVault::content_version),
                        json::Field("items", &StoredVault::items));
  }
};

struct AclBody {
  std::string vault_uuid, accessor_uuid;
  std::optional<std::uint64_t> acl;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaultUuid", &AclBody::vault_uuid),
                        json::Field("accessorUuid", &AclBody::accessor_uuid),
                        json::Field("acl", &AclBody::acl));
  }
};

}  // namespace

Answer AdminVaults(Call& c) {
  auto user = db::UserByEmail(c.store, c.Query("email"));
  if (!user) return Internal(user.error());
  if (!*user) return ErrorAnswer(404, 0, "no user with that e-mail address");
  auto vaults = ReachableVaults(c.store, (*user)->uuid);
  if (!vaults) return Internal(vaults.error());
  std::vector<StoredVault> out;
  for (const std::string& uuid : *vaults) {
    auto v = db::FindVault(c.store, uuid);
    if (!v) return Internal(v.error());
    if (!*v) continue;
    auto rows = db::ItemsOfVault(c.store, uuid);
    if (!rows) return Internal(rows.error());
    StoredVault& stored =
        out.emplace_back(StoredVault{uuid, (*v)->type, (*v)->content_version, {}});
    for (const db::ItemRow& row : *rows) {
      auto item = json::Unmarshal<model::VaultItem>(row.body);
      if (!item) return Internal(item.error());
      item->EncOverview.reset();
      item->EncDetails.reset();
      stored.items.push_back(std::move(*item));
    }
  }
  return Answer{200, json::Marshal(out)};
}

Answer AdminAcl(Call& c) {
  auto in = ReadBody<AclBody>(c);
  if (!in || !in->acl) return BadRequest("the body must hold vaultUuid, accessorUuid and acl");
  auto row = db::FindAccess(c.store, in->vault_uuid, in->accessor_uuid);
  if (!row) return Internal(row.error());
  if (!*row) return ErrorAnswer(404, 0, "no access record for that vault and accessor");
  auto access = json::Unmarshal<model::VaultAccess>((*row)->body);
  if (!access) return Internal(access.error());
  access->ACL = *in->acl;
  if (Status st = db::SetAccess(c.store, in->vault_uuid, in->accessor_uuid,
                                static_cast<std::int64_t>(access->ACL), json::Marshal(*access));
      !st) {
    return Internal(st.error());
  }
  return Answer{200, "{\"ok\":true}"};
}

}  // namespace lmr::devserver
