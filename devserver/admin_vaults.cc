// Test controls over vaults and items: what the store holds for one person, and changing the
// rights of one access record.
#include <optional>
#include <string>
#include <vector>

#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "records.h"
#include "server/model/vaultaccess.h"
#include "server/model/vaultitem.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// A vault as the store holds it, with its item headers; the sealed overviews and details are
// of no use to a test and left out.
struct HeldVault {
  // The uuid comes from the list of reachable vaults, the type and content version from the
  // vault's own record.
  std::string uuid, type;
  std::int64_t content_version = 0;
  std::vector<model::VaultItem> items;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &HeldVault::uuid),
                        json::Field("type", &HeldVault::type),
                        json::Field("contentVersion", &HeldVault::content_version),
                        json::Field("items", &HeldVault::items));
  }
};

// Names one access record by its pair of vault and accessor; both are needed to find it.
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
  // The address comes from the query string, not from a body, so this is a plain read that changes
  // nothing.
  auto person = PersonByEmail(c.store, c.Query("email"));
  if (!person) return Internal(person.error());
  if (!*person) return ErrorAnswer(404, 0, "no user with that e-mail address");
  auto vaults = ReachableVaults(c.store, (*person)->UUID);
  if (!vaults) return Internal(vaults.error());
  std::vector<HeldVault> out;
  for (const std::string& uuid : *vaults) {
    auto v = FindVault(c.store, uuid);
    if (!v) return Internal(v.error());
    // A uuid listed as reachable but without a record is passed over, so the answer may hold fewer
    // vaults than the list.
    if (!*v) continue;
    // Items follow the order of their rows. A vault without items still appears, with an empty
    // list.
    auto items = Records<model::VaultItem>(
        c.store, "SELECT body FROM items WHERE vault_uuid = ? ORDER BY rowid", {uuid});
    if (!items) return Internal(items.error());
    HeldVault& stored = out.emplace_back(HeldVault{uuid, (*v)->Type, (*v)->ContentVersion, {}});
    for (model::VaultItem& item : *items) {
      // Both sealed parts are emptied on the copy read from the store; the stored item keeps them.
      item.EncOverview.reset();
      item.EncDetails.reset();
      stored.items.push_back(std::move(item));
    }
  }
  return Answer{200, json::Marshal(out)};
}

Answer AdminAcl(Call& c) {
  auto in = ReadBody<AclBody>(c);
  // An acl of 0 passes, since the test is for presence, not for value.
  if (!in || !in->acl) return BadRequest("the body must hold vaultUuid, accessorUuid and acl");
  auto access = FirstRecord<model::VaultAccess>(
      c.store, "SELECT body FROM vault_access WHERE vault_uuid = ? AND accessor_uuid = ?",
      {in->vault_uuid, in->accessor_uuid});
  if (!access) return Internal(access.error());
  // Rights can only be changed on an access record that exists; this control never grants access
  // by creating one.
  if (!*access) return ErrorAnswer(404, 0, "no access record for that vault and accessor");
  (*access)->ACL = *in->acl;
  // The given number replaces the old rights as a whole: bits not sent are lost, not kept.
  if (Status st = SaveAccess(c.store, **access); !st) return Internal(st.error());
  return Answer{200, "{\"ok\":true}"};
}

}  // namespace lmr::devserver
