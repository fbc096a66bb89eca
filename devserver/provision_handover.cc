// Provisioning, last stage: the manager reads what is still sealed to the provisional key set
// and hands every key over to the person's own public key.
#include "db/groups.h"
#include "db/users.h"
#include "db/vault_access.h"
#include "db/vaults.h"
#include "events.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

namespace {

// Everything of the person still sealed to the provisional key set.
struct Sealed {
  OJson vault_keys = OJson::array();
  OJson group_keysets = OJson::array();
};

Result<Sealed> SealedToProvisional(Store& store, const Provision& p) {
  Sealed out;
  auto access = db::AccessOf(store, "user", p.user_uuid);
  if (!access) return Fail(access.error());
  for (const db::AccessRow& r : *access) {
    OJson a = OJson::parse(r.body, nullptr, false);
    if (!a.is_object() || Str(a, "encryptedBy") != p.provisional_kid) continue;
    out.vault_keys.push_back({{"vaultUuid", Str(a, "vaultUuid")},
                              {"vaultKeySN", Unsigned(a, "vaultKeySN").value_or(0)},
                              {"encryptedBy", Str(a, "encryptedBy")},
                              {"encVaultKey", a.value("encVaultKey", OJson::object())}});
  }
  auto members = db::MembershipsOf(store, p.user_uuid);
  if (!members) return Fail(members.error());
  for (const db::MemberRow& r : *members) {
    OJson k = OJson::parse(r.keyset, nullptr, false);
    if (!k.is_object() || Str(k, "encryptedBy") != p.provisional_kid) continue;
    out.group_keysets.push_back({{"groupUuid", r.group_uuid}, {"keyset", k}});
  }
  return out;
}

}  // namespace

Answer Service::TransferableKeys(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  if (p.state != "accepted") return Conflict("the person has not accepted the invitation");
  auto sealed = SealedToProvisional(store_, p);
  if (!sealed) return Internal(sealed.error());
  OJson out = {{"keyset", OJson::parse(p.escrow, nullptr, false)},
               {"vaultKeys", sealed->vault_keys},
               {"groupKeysets", sealed->group_keysets}};
  return Answer{200, out.dump()};
}

Answer Service::TransferPersonalVault(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  auto reach = ReachOf(store_, c.session->user_uuid, p.vault_uuid);
  if (!reach) return Internal(reach.error());
  if (!reach->exists) return NotFound();
  if (!reach->Reached()) return NotPermitted();
  auto rec = VaultRecordFor(store_, c.session->user_uuid, p.vault_uuid, false);
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer Service::CompleteTransfer(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(store_, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  if (p.state != "accepted") return Conflict("the person has not accepted the invitation");
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be a completion request");
  const OJson* keys = Obj(*in, "provisionedKeys");
  const OJson* vault = Obj(*in, "personalVault");
  if (keys == nullptr || vault == nullptr) return BadRequest("keys and a personal vault needed");
  auto vault_keys = List(*keys, "vaultKeys");
  auto group_keysets = List(*keys, "groupKeysets");
  if (!vault_keys || !group_keysets) return BadRequest("malformed key lists");

  auto person = db::FindUser(store_, p.user_uuid);
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  const std::string new_kid = Str(OJson::parse((*person)->pub_key, nullptr, false), "kid");

  if (Str(*vault, "uuid") != p.vault_uuid || Str(*vault, "type") != "P") {
    return BadRequest("the personal vault must be the provisional vault, of type P");
  }
  auto reach = ReachOf(store_, c.session->user_uuid, p.vault_uuid);
  if (!reach) return Internal(reach.error());
  // The attributes stay sealed with the vault's own key.
  if (!IsPayload(Obj(*vault, "encAttrs"), reach->key_id)) {
    return BadRequest("the personal vault's attributes must be sealed with its key");
  }

  return InTransaction(store_, [&]() -> Answer {
    for (const OJson& k : *vault_keys) {
      const std::string v = Str(k, "vaultUuid");
      auto row = db::FindUserAccess(store_, v, p.user_uuid);
      if (!row) return Internal(row.error());
      if (!*row) return BadRequest("the person has no access to vault " + v);
      if (Str(k, "encryptedBy") != new_kid || !IsPayload(Obj(k, "encVaultKey"), new_kid)) {
        return BadRequest("vault keys must be sealed to the person's own public key");
      }
      OJson body = OJson::parse((*row)->body, nullptr, false);
      body["encryptedBy"] = new_kid;
      body["encVaultKey"] = k["encVaultKey"];
      if (Status st = db::SetUserAccessBody(store_, v, p.user_uuid, body.dump()); !st) {
        return Internal(st.error());
      }
    }
    for (const OJson& g : *group_keysets) {
      const OJson* keyset = Obj(g, "keyset");
      if (!IsKeySet(keyset) || Str(*keyset, "encryptedBy") != new_kid) {
        return BadRequest("group key sets must be sealed to the person's own public key");
      }
      auto changed = db::SetMemberKeySet(store_, Str(g, "groupUuid"), p.user_uuid, keyset->dump());
      if (!changed) return Internal(changed.error());
      if (!*changed) return BadRequest("the person is not in group " + Str(g, "groupUuid"));
    }
    // A hand-over that leaves a key behind would leave the person with grants they cannot open.
    auto left = SealedToProvisional(store_, p);
    if (!left) return Internal(left.error());
    if (!left->vault_keys.empty() || !left->group_keysets.empty()) {
      return BadRequest("every key sealed to the provisional key set must be handed over");
    }
    OJson record = *vault;
    for (const char* key : {"access", "combinedAccess", "activities"}) record.erase(key);
    if (Status st = db::SetVaultRecord(store_, p.vault_uuid, "P", record.dump()); !st) {
      return Internal(st.error());
    }
    if (Status st = db::SetUserState(store_, p.user_uuid, std::string(model::kUserActive)); !st) {
      return Internal(st.error());
    }
    // The provisional key set has nothing left to open: the escrow goes.
    if (Status st = db::CompleteProvision(store_, p.user_uuid); !st) return Internal(st.error());
    if (Status st = LogEvent(store_, c, events::kUpdate, events::kUser, p.user_uuid); !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

}  // namespace lmr::devserver
