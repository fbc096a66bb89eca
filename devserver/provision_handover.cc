// Provisioning, last stage: the manager reads what is still sealed to the provisional key set
// and hands every key over to the person's own public key.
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
  auto access = store.Query(
      "SELECT body FROM vault_access WHERE accessor_type = 'user' AND accessor_uuid = ? "
      "ORDER BY rowid",
      {p.user_uuid});
  if (!access) return Fail(access.error());
  for (const Row& r : *access) {
    OJson a = OJson::parse(r.Text(0), nullptr, false);
    if (!a.is_object() || Str(a, "encryptedBy") != p.provisional_kid) continue;
    out.vault_keys.push_back({{"vaultUuid", Str(a, "vaultUuid")},
                              {"vaultKeySN", Unsigned(a, "vaultKeySN").value_or(0)},
                              {"encryptedBy", Str(a, "encryptedBy")},
                              {"encVaultKey", a.value("encVaultKey", OJson::object())}});
  }
  auto members =
      store.Query("SELECT group_uuid, keyset FROM group_members WHERE user_uuid = ? ORDER BY rowid",
                  {p.user_uuid});
  if (!members) return Fail(members.error());
  for (const Row& r : *members) {
    OJson k = OJson::parse(r.Text(1), nullptr, false);
    if (!k.is_object() || Str(k, "encryptedBy") != p.provisional_kid) continue;
    out.group_keysets.push_back({{"groupUuid", r.Text(0)}, {"keyset", k}});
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

  auto pub = store_.QueryOne("SELECT pub_key FROM users WHERE uuid = ?", {p.user_uuid});
  if (!pub) return Internal(pub.error());
  if (!*pub) return NotFound();
  const std::string new_kid = Str(OJson::parse((*pub)->Text(0), nullptr, false), "kid");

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
      auto row = store_.QueryOne(
          "SELECT body FROM vault_access WHERE vault_uuid = ? AND accessor_type = 'user' AND "
          "accessor_uuid = ?",
          {v, p.user_uuid});
      if (!row) return Internal(row.error());
      if (!*row) return BadRequest("the person has no access to vault " + v);
      if (Str(k, "encryptedBy") != new_kid || !IsPayload(Obj(k, "encVaultKey"), new_kid)) {
        return BadRequest("vault keys must be sealed to the person's own public key");
      }
      OJson body = OJson::parse((*row)->Text(0), nullptr, false);
      body["encryptedBy"] = new_kid;
      body["encVaultKey"] = k["encVaultKey"];
      if (Status st = store_.Exec(
              "UPDATE vault_access SET body = ? WHERE vault_uuid = ? AND accessor_type = 'user' "
              "AND accessor_uuid = ?",
              {body.dump(), v, p.user_uuid});
          !st) {
        return Internal(st.error());
      }
    }
    for (const OJson& g : *group_keysets) {
      const OJson* keyset = Obj(g, "keyset");
      if (!IsKeySet(keyset) || Str(*keyset, "encryptedBy") != new_kid) {
        return BadRequest("group key sets must be sealed to the person's own public key");
      }
      if (Status st = store_.Exec(
              "UPDATE group_members SET keyset = ? WHERE group_uuid = ? AND user_uuid = ?",
              {keyset->dump(), Str(g, "groupUuid"), p.user_uuid});
          !st) {
        return Internal(st.error());
      }
      if (store_.Changes() == 0)
        return BadRequest("the person is not in group " + Str(g, "groupUuid"));
    }
    // A hand-over that leaves a key behind would leave the person with grants they cannot open.
    auto left = SealedToProvisional(store_, p);
    if (!left) return Internal(left.error());
    if (!left->vault_keys.empty() || !left->group_keysets.empty()) {
      return BadRequest("every key sealed to the provisional key set must be handed over");
    }
    OJson record = *vault;
    for (const char* key : {"access", "combinedAccess", "activities"}) record.erase(key);
    if (Status st =
            store_.Exec("UPDATE vaults SET type = 'P', body = ?, attr_version = attr_version + 1, "
                        "updated_at = ? WHERE uuid = ?",
                        {record.dump(), NowText(), p.vault_uuid});
        !st) {
      return Internal(st.error());
    }
    if (Status st = store_.Exec("UPDATE users SET state = 'A' WHERE uuid = ?", {p.user_uuid});
        !st) {
      return Internal(st.error());
    }
    // The provisional key set has nothing left to open: the escrow goes.
    if (Status st = store_.Exec(
            "UPDATE provisions SET state = 'completed', escrow = '' WHERE user_uuid = ?",
            {p.user_uuid});
        !st) {
      return Internal(st.error());
    }
    if (Status st = LogEvent(store_, c, events::kUpdate, events::kUser, p.user_uuid); !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

}  // namespace lmr::devserver
