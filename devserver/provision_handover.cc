// Provisioning, last stage: the manager reads what is still sealed to the provisional key set
// and hands every key over to the person's own public key.
#include "db/groups.h"
#include "db/users.h"
#include "db/vault_access.h"
#include "db/vaults.h"
#include "events.h"
#include "json/json.h"
#include "json/value.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

namespace {

// Everything of the person still sealed to the provisional key set.
struct Sealed {
  // One entry for each of the person's own access records whose EncryptedBy is still the
  // provisional key set's id.
  std::vector<model::TransferableVaultKey> vault_keys;
  std::vector<model::TransferableGroupKeyset> group_keysets;

  // Both lists count: a single membership left behind blocks completion just as a vault key does.
  bool Empty() const { return vault_keys.empty() && group_keysets.empty(); }
};

// Works from the EncryptedBy stored in each record, not from a separate list of pending work.
// TransferableKeys uses the result to tell the manager what to re-seal, and CompleteTransfer runs
// the same scan again to find what was missed.
Result<Sealed> SealedToProvisional(Store& store, const Provision& p) {
  Sealed out;
  auto access = db::AccessOf(store, "user", p.user_uuid);
  if (!access) return Fail(access.error());
  for (const db::AccessRow& r : *access) {
    auto a = json::Unmarshal<model::VaultAccess>(r.body);
    // A record already sealed to another key, such as the person's own after a hand-over, drops
    // out here.
    if (!a || a->EncryptedBy != p.provisional_kid) continue;
    out.vault_keys.push_back(
        {a->VaultUUID, a->VaultKeySN, a->EncryptedBy, a->EncVaultKey.ToMapStringInterface()});
  }
  auto members = db::MembershipsOf(store, p.user_uuid);
  if (!members) return Fail(members.error());
  for (const db::MemberRow& r : *members) {
    auto k = json::Unmarshal<model::EncryptedKeySet>(r.keyset);
    if (!k || k->EncryptedBy != p.provisional_kid) continue;
    out.group_keysets.push_back({r.group_uuid, std::move(*k)});
  }
  return out;
}

// Each vault key, sealed now to the person's own public key `kid`, takes the place of the one
// in their access record.
std::optional<Answer> HandOverVaultKeys(Store& store, const Provision& p, const std::string& kid,
                                        const std::vector<model::TransferableVaultKey>& keys) {
  // Records are written one by one, so a refusal at the third key comes after two writes. Call
  // this only inside a transaction, as CompleteTransfer does.
  for (const model::TransferableVaultKey& k : keys) {
    // The person comes from the provision, not from the request, so an entry can only reach this
    // person's own access record.
    auto row = db::FindUserAccess(store, k.VaultUUID, p.user_uuid);
    if (!row) return Internal(row.error());
    if (!*row) return BadRequest("the person has no access to vault " + k.VaultUUID);
    auto sealed = k.EncVaultKeyMsg();
    // The entry's label and the sealed payload are both checked against `kid`. The test of
    // `sealed` has to come before it is dereferenced.
    if (k.EncryptedBy != kid || !sealed || !IsPayload(*sealed, kid)) {
      return BadRequest("vault keys must be sealed to the person's own public key");
    }
    auto access = json::Unmarshal<model::VaultAccess>((*row)->body);
    if (!access) return Internal(access.error());
    // These two fields change together: SealedToProvisional goes by EncryptedBy, so new key
    // material under the old id would still count as not handed over. The rest of the stored
    // record, the ACL included, is written back as it was.
    access->EncryptedBy = kid;
    access->EncVaultKey = std::move(*sealed);
    if (Status st = db::SetUserAccessBody(store, k.VaultUUID, p.user_uuid, json::Marshal(*access));
        !st) {
      return Internal(st.error());
    }
  }
  return std::nullopt;
}

// Each group key set, sealed now to the person's own public key `kid`, takes the place of the
// copy in their membership.
std::optional<Answer> HandOverGroupKeySets(
    Store& store, const Provision& p, const std::string& kid,
    const std::vector<model::TransferableGroupKeyset>& keysets) {
  for (const model::TransferableGroupKeyset& g : keysets) {
    if (!IsKeySet(g.Keyset) || g.Keyset.EncryptedBy != kid) {
      return BadRequest("group key sets must be sealed to the person's own public key");
    }
    // The update doubles as the membership check: a false result means there was no membership to
    // change, so no lookup is needed first.
    auto changed = db::SetMemberKeySet(store, g.GroupUUID, p.user_uuid, json::Marshal(g.Keyset));
    if (!changed) return Internal(changed.error());
    if (!*changed) return BadRequest("the person is not in group " + g.GroupUUID);
  }
  return std::nullopt;
}

}  // namespace

Answer TransferableKeys(Call& c) {
  Provision p;
  // CheckProvisioner fills `p` and reports at two levels: an error in the result is an internal
  // failure, while an answer inside it is a refusal to pass on as it stands.
  auto checked = CheckProvisioner(c.store, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  // Until the invitation is accepted, the person's record still carries the provisional public
  // key, so there is no key of their own to seal to.
  if (p.state != "accepted") return Conflict("the person has not accepted the invitation");
  auto sealed = SealedToProvisional(c.store, p);
  if (!sealed) return Internal(sealed.error());
  // The escrowed key set travels with the keys because the manager has to open it before anything
  // sealed to it can be opened and sealed again.
  model::TransferableKeys out;
  (void)json::UnmarshalInto(p.escrow, out.Keyset);
  out.VaultKeys = std::move(sealed->vault_keys);
  out.GroupKeysets = std::move(sealed->group_keysets);
  return Answer{200, json::Marshal(out)};
}

Answer TransferPersonalVault(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(c.store, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  // Access is judged, and the record built, for the calling manager and not for the new person.
  auto reach = ReachOf(c.store, c.session->user_uuid, p.vault_uuid);
  if (!reach) return Internal(reach.error());
  if (auto refused = Refusal(*reach, 0)) return *refused;
  auto rec = VaultRecordFor(c.store, c.session->user_uuid, p.vault_uuid, false);
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer CompleteTransfer(Call& c) {
  Provision p;
  auto checked = CheckProvisioner(c.store, c, &p);
  if (!checked) return Internal(checked.error());
  if (*checked) return **checked;
  if (p.state != "accepted") return Conflict("the person has not accepted the invitation");
  auto in = ReadBody<model::TransferCompletionRequest>(c);
  if (!in) return BadRequest("the body must be a completion request");
  const model::TransferCompletionKeys& keys = in->TransferredKeys;
  const model::Vault& vault = in->PersonalVault;

  auto person = db::FindUser(c.store, p.user_uuid);
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  // Read from the stored person and not from the request, so the caller cannot choose which key
  // the hand-over is sealed to.
  const std::string new_kid = db::UserRecord(**person).PubKey.KID;

  // The uuid has to stay the same because the existing grants refer to the vault by it; only the
  // type moves from T to P.
  if (vault.UUID != p.vault_uuid || vault.Type != model::kVaultTypePersonal) {
    return BadRequest("the personal vault must be the provisional vault, of type P");
  }
  auto reach = ReachOf(c.store, c.session->user_uuid, p.vault_uuid);
  if (!reach) return Internal(reach.error());
  // The attributes stay sealed with the vault's own key.
  if (!vault.EncAttrs || !IsPayload(*vault.EncAttrs, reach->key_id)) {
    return BadRequest("the personal vault's attributes must be sealed with its key");
  }

  return InTransaction(c.store, [&]() -> Answer {
    // Both hand-overs must run before the scan below, which reads the records they rewrite. With
    // two vault keys and one group key set outstanding, a request carrying just the vault keys
    // leaves one entry in `group_keysets` and is refused.
    if (auto bad = HandOverVaultKeys(c.store, p, new_kid, keys.VaultKeys)) return *bad;
    if (auto bad = HandOverGroupKeySets(c.store, p, new_kid, keys.GroupKeysets)) return *bad;
    // A hand-over that leaves a key behind would leave the person with grants they cannot open.
    auto left = SealedToProvisional(c.store, p);
    if (!left) return Internal(left.error());
    if (!left->Empty()) {
      return BadRequest("every key sealed to the provisional key set must be handed over");
    }
    // The vault changes type and the person becomes active only once the scan has come back empty.
    if (Status st = db::SetVaultRecord(c.store, p.vault_uuid,
                                       std::string(model::kVaultTypePersonal), VaultBody(vault));
        !st) {
      return Internal(st.error());
    }
    if (Status st = db::SetUserState(c.store, p.user_uuid, std::string(model::kUserActive)); !st) {
      return Internal(st.error());
    }
    // The provisional key set has nothing left to open: the escrow goes.
    if (Status st = db::CompleteProvision(c.store, p.user_uuid); !st) return Internal(st.error());
    if (Status st = LogEvent(c.store, c, events::kUpdate, events::kUser, p.user_uuid); !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

}  // namespace lmr::devserver
