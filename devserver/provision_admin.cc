// Test controls of provisioning: the open invitation of a person, and what an account needs
// before anyone can provision (groups with the right permissions, a team vault).
#include <optional>
#include <vector>

#include "content.h"
#include "db/groups.h"
#include "db/provisions.h"
#include "db/users.h"
#include "json/json.h"
#include "json/value.h"
#include "provisioning.h"
#include "server/model/group.h"
#include "templates.h"
#include "vaultstore.h"

namespace lmr::devserver {

Answer AdminInvitation(Call& c) {
  auto p = db::ProvisionOfEmail(c.store, c.Query("email"));
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  json::Value out = {{"uuid", (*p)->user_uuid}, {"token", (*p)->token}, {"state", (*p)->state}};
  return Answer{200, out.dump()};
}

namespace {

struct ProvisioningBody {
  std::string email;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &ProvisioningBody::email));
  }
};

}  // namespace

// Gives the person's account what provisioning needs, each made only when the account lacks
// one: a recovery group, an "M" group and a provision managers' group, with the person as
// their member; and a vault "Team" granted to the "M" group, holding one login.
Answer AdminProvisioning(Call& c) {
  auto in = ReadBody<ProvisioningBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto user = db::UserByEmail(c.store, in->email);
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  const std::string person = (*user)->uuid;
  const std::string account = (*user)->account_uuid;
  auto rows = db::GroupsOfAccount(c.store, account);
  if (!rows) return Internal(rows.error());
  std::vector<model::Group> groups;
  for (const db::GroupRow& r : *rows) {
    auto g = json::Unmarshal<model::Group>(r.body);
    if (!g) return Internal(g.error());
    groups.push_back(std::move(*g));
  }
  auto member = UserPubKey(c.store, person);
  if (!member) return Internal(member.error());
  const Accessor admin{"user", person, *member, kACLAll};
  struct Wanted {
    const char* key;
    GroupSpec spec;
  };
  return InTransaction(c.store, [&]() -> Answer {
    ContentWriter w(c.store, account);
    json::Value out = json::Value::object();
    std::optional<Accessor> team;  // the "M" group
    for (const Wanted& want :
         {Wanted{"recovery", {"R", "Recovery", "", 0x100, "A"}},
          Wanted{"managers", {"M", "Team Members", "", 0, "A"}},
          Wanted{"provisioners",
                 {"A", "Provision Managers", "", model::kPermissionProvisionPeople, "A"}}}) {
      const bool provisioners = want.spec.permissions == model::kPermissionProvisionPeople;
      std::optional<Accessor> found;
      for (const model::Group& g : groups) {
        const std::uint64_t perms = g.Permissions;
        if (provisioners ? (perms & model::kPermissionProvisionPeople) != 0 && (perms & 0x6) == 0
                         : g.Type == want.spec.type) {
          found = Accessor{"group", g.UUID, g.PubKey.value_or(jwk::PubKeyMsg()), kACLAll};
          break;
        }
      }
      if (!found) {
        auto made = w.AddGroup(want.spec, {admin});
        if (!made) return Internal(made.error());
        found = made->accessor;
      }
      out[want.key] = found->uuid;
      if (want.spec.type == model::kGroupTypeManagers) team = found;
    }
    // The shared vault of the "M" group.
    auto vault = w.AddVault("U", "Team", "Shared with the team", {*team}, person);
    if (!vault) return Internal(vault.error());
    ItemSpec wiki;
    wiki.template_uuid = std::string(kLoginTemplate);
    wiki.title = "Team Wiki";
    wiki.ainfo = "team";
    wiki.urls = {{"website", "https://wiki.team.example"}};
    wiki.details = LoginDetails("team", "wiki-Pass-42");
    auto item = w.AddItem(*vault, wiki);
    if (!item) return Internal(item.error());
    out["vault"] = vault->uuid;
    return Answer{200, out.dump()};
  });
}

}  // namespace lmr::devserver
