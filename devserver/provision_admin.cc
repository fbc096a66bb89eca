// Test controls of provisioning: the open invitation of a person, and what an account needs
// before anyone can provision (groups with the right permissions, a team vault).
#include "content.h"
#include "crypto/keyset.h"
#include "db/groups.h"
#include "db/provisions.h"
#include "db/users.h"
#include "events.h"
#include "json/json.h"
#include "provisioning.h"
#include "templates.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

Answer Service::AdminInvitation(Call& c) {
  auto p = db::ProvisionOfEmail(store_, c.req.get_param_value("email"));
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  OJson out = {{"uuid", (*p)->user_uuid}, {"token", (*p)->token}, {"state", (*p)->state}};
  return Answer{200, out.dump()};
}

namespace {

// A group of `type` with `permissions` whose key set is sealed to the person alone.
Result<std::string> AddProvisioningGroup(Store& store, const std::string& account,
                                         const std::string& member, const std::string& type,
                                         const std::string& name, std::uint64_t permissions) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  auto member_pub = UserPubKey(store, member);
  if (!member_pub) return Fail(member_pub.error());
  auto member_key = member_pub->Key();
  if (!member_key) return Fail(member_key.error());
  auto sealed = crypto::EncryptKeySetWithPubKey(*set, *member_key);
  if (!sealed) return Fail(sealed.error());
  const std::string uuid = NewId();
  const std::string now = NowText();
  OJson body = {{"uuid", uuid},
                {"type", type},
                {"name", name},
                {"desc", ""},
                {"createdAt", now},
                {"updatedAt", now},
                {"activeKeysetUuid", set->KID},
                {"attrVersion", 1},
                {"state", "A"},
                {"permissions", permissions},
                {"pubKey", OJson::parse(json::Marshal(jwk::PubKeyMsgFromPubKey(set->KeyPair)))},
                {"recoverableKeyset", OJson::parse(json::Marshal(model::EncryptedKeySet{}))}};
  if (Status st = db::InsertGroup(store, {uuid, account, body.dump()}); !st) {
    return Fail(st.error());
  }
  if (Status st = db::InsertMember(store, {.group_uuid = uuid,
                                           .user_uuid = member,
                                           .role = "A",
                                           .keyset = json::Marshal(*sealed),
                                           .created_at = now});
      !st) {
    return Fail(st.error());
  }
  return uuid;
}

}  // namespace

// Gives the person's account what provisioning needs, each made only when the account lacks
// one: a recovery group, an "M" group and a provision managers' group, with the person as
// their member; and a vault "Team" granted to the "M" group, holding one login.
Answer Service::AdminProvisioning(Call& c) {
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be a JSON object");
  auto user = db::UserByEmail(store_, Str(*in, "email"));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  const std::string person = (*user)->uuid;
  const std::string account = (*user)->account_uuid;
  auto rows = db::GroupsOfAccount(store_, account);
  if (!rows) return Internal(rows.error());
  OJson out = OJson::object();
  struct Wanted {
    const char* key;
    const char* type;
    const char* name;
    std::uint64_t permissions;
  };
  return InTransaction(store_, [&]() -> Answer {
    for (const Wanted& w :
         {Wanted{"recovery", "R", "Recovery", 0x100}, Wanted{"managers", "M", "Team Members", 0},
          Wanted{"provisioners", "A", "Provision Managers", model::kPermissionProvisionPeople}}) {
      for (const db::GroupRow& r : *rows) {
        OJson body = OJson::parse(r.body, nullptr, false);
        auto perms = Unsigned(body, "permissions").value_or(0);
        bool match = w.permissions == model::kPermissionProvisionPeople
                         ? (perms & model::kPermissionProvisionPeople) != 0 && (perms & 0x6) == 0
                         : Str(body, "type") == w.type;
        if (match) {
          out[w.key] = r.uuid;
          break;
        }
      }
      if (out.contains(w.key)) continue;
      auto made = AddProvisioningGroup(store_, account, person, w.type, w.name, w.permissions);
      if (!made) return Internal(made.error());
      out[w.key] = *made;
    }
    // The shared vault of the "M" group.
    auto group = db::GroupOfAccount(store_, out["managers"].get<std::string>(), account);
    if (!group) return Internal(group.error());
    if (!*group) return NotFound();
    OJson body = OJson::parse((*group)->body, nullptr, false);
    Accessor team{"group", Str(body, "uuid"), {}, kACLAll};
    auto pub = json::Unmarshal<jwk::PubKeyMsg>(body.value("pubKey", OJson::object()).dump());
    if (!pub) return Internal(pub.error());
    team.pub_key = *pub;
    ContentWriter w(store_, account);
    auto vault = w.AddVault("U", "Team", "Shared with the team", {team}, person);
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
