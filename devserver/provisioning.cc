// Provisioning people: a manager creates a person whose keys exist before the person signs in
// (user, provisional key set in escrow, provisional vault, grants and memberships) and opens
// the invitation; the person accepts with keys of their own, without a session; the manager
// hands every vault key and group key set over to the person's new public key. The service
// keeps only what the clients sealed: the provisional key set sealed with the provision
// managers' group key, vault keys and group key sets sealed to public keys, and the SRP
// verifier. The route table lets only holders of ProvisionPeople (and owners) manage.
#include "server/model/provisioning.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content.h"
#include "crypto/random.h"
#include "events.h"
#include "fields.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "json/value.h"
#include "records.h"
#include "server/model/group.h"
#include "templates.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// Stands for the new person's uuid in a provisioning request until the person exists.
constexpr const char* kNewUserPlaceholder = "ANEWLYCREATEDTRANSFERUSER2";
// States of the person during a transfer: created or started ("3"), accepted ("4"), done ("A").
constexpr const char* kUserProvisioned = "3";
constexpr const char* kUserAccepted = "4";

bool IsHex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// An SRP registration: method, algorithm, iterations, salt and verifier.
bool IsAuthRegistration(const model::AuthRegistration& a) {
  return !a.Method.empty() && !a.Alg.empty() && a.Iterations > 0 && !a.Salt.empty() && IsHex(a.V);
}

// The sign-in parts of a person: the public parts of their Secret Key, their SRP registration
// and the public key of their key set.
void SetSignIn(Person& p, std::string key_format, std::string key_uuid,
               const model::AuthRegistration& auth, const model::EncryptedKeySet& keyset) {
  p.AccountKeyFormat = std::move(key_format);
  p.AccountKeyUUID = std::move(key_uuid);
  p.Auth = {auth.Method, auth.Alg, auth.Iterations, auth.Salt};
  p.Verifier = auth.V;
  p.PubKey = keyset.PubKey;
}

// A fresh invitation token, in hex: a token starting with "-" would read as a flag on the
// command line.
std::string RandomToken() {
  auto bytes = crypto::RandomBytes(32);
  // The random source failing is not something a test service can recover from.
  if (!bytes) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : *bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The provisioning of the person named in the path, when it is one of the caller's account.
Result<std::optional<Provision>> ProvisionOf(const Call& c) {
  auto p = FirstRecord<Provision>(c.store, "SELECT body FROM provisions WHERE user_uuid = ?",
                                  {c.Param(1)});
  if (!p) return Fail(p.error());
  if (*p && (*p)->account_uuid != c.me.AccountUUID) p->reset();
  return p;
}

Status SaveProvision(Store& store, const Provision& p) {
  return store.Run(
      "INSERT INTO provisions (user_uuid, body) VALUES (?1, ?2) "
      "ON CONFLICT (user_uuid) DO UPDATE SET body = ?2",
      {p.user_uuid, json::Marshal(p)});
}

// The checks of a provisioning request on its own: the person, the provisional key set, the
// SRP registration and the provisional vault.
std::optional<Answer> Malformed(const model::TransferUserRequest& in) {
  const model::UserRegistration& user = in.User;
  if (user.Email.find('@') == std::string::npos) {
    return BadRequest("the user needs an e-mail address");
  }
  if (user.AccountKeyFormat.empty() || user.AccountKeyUUID.empty()) {
    return BadRequest("the user needs the public parts of a Secret Key");
  }
  if (!IsKeySet(in.KeySet)) return BadRequest("the provisional key set is malformed");
  if (!IsAuthRegistration(in.UserAuth)) return BadRequest("the user needs an SRP registration");
  if (!uuid::IsValidClientUUID(in.Vault.UUID)) {
    return BadRequest("the vault needs a 26-character uuid");
  }
  if (in.Vault.Type != model::kVaultTypeTransfer) {
    return BadRequest("the provisional vault must be of type T");
  }
  if (!in.Vault.EncAttrs || !IsPayload(*in.Vault.EncAttrs)) {
    return BadRequest("the vault needs sealed attributes");
  }
  if (in.Access.Vaults.empty()) return BadRequest("the new person needs access to the vault");
  return std::nullopt;
}

// Checks one access record of the provisional vault and adds it to `grants`. The vault's own
// records name groups of the account; the new person's (`for_user`) name the placeholder and
// are sealed to the provisional key set.
std::optional<Answer> AddGrant(const Call& c, const model::TransferUserRequest& in,
                               const std::string& new_uuid, model::VaultAccess entry, bool for_user,
                               std::vector<model::VaultAccess>& grants) {
  if (!IsAccessRecord(entry, in.Vault.UUID)) return BadRequest(kNotAccessRecord);
  if (for_user) {
    if (entry.AccessorType != "user" || entry.AccessorUUID != kNewUserPlaceholder ||
        entry.EncryptedBy != in.KeySet.UUID) {
      return BadRequest("the new person's access must be sealed to the provisional key set");
    }
    entry.AccessorUUID = new_uuid;
  } else {
    if (entry.AccessorType != "group") return BadRequest("the vault's own access names groups");
    auto known = AccessorInAccount(c.store, c.me.AccountUUID, "group", entry.AccessorUUID);
    if (!known) return Internal(known.error());
    if (!*known) return BadRequest("no group " + entry.AccessorUUID + " here");
  }
  entry.VaultUUID = in.Vault.UUID;
  grants.push_back(std::move(entry));
  return std::nullopt;
}

// Group memberships: the group's key set sealed to the provisional key set, for groups the
// caller belongs to (nobody else could have sealed it).
std::optional<Answer> CheckMemberships(const Call& c, const model::TransferUserRequest& in) {
  auto mine = GroupsOfMember(c.store, c.me.UUID);
  if (!mine) return Internal(mine.error());
  for (const model::GroupMembership& m : in.Access.Groups) {
    bool member = false;
    for (const model::Group& g : *mine) member = member || g.UUID == m.GroupUUID;
    if (!member || m.MemberUUID != kNewUserPlaceholder || !IsKeySet(m.Keyset) ||
        m.Keyset.EncryptedBy != in.KeySet.UUID) {
      return BadRequest("a membership must be of a group of yours, sealed to the provisional key");
    }
  }
  return std::nullopt;
}

// Everything of the person still sealed to the provisional key set.
struct Sealed {
  std::vector<model::TransferableVaultKey> vault_keys;
  std::vector<model::TransferableGroupKeyset> group_keysets;

  bool Empty() const { return vault_keys.empty() && group_keysets.empty(); }
};

Result<Sealed> SealedToProvisional(Store& store, const Provision& p) {
  Sealed out;
  auto access = AccessOf(store, "user", p.user_uuid);
  if (!access) return Fail(access.error());
  for (const model::VaultAccess& a : *access) {
    if (a.EncryptedBy != p.provisional_kid) continue;
    out.vault_keys.push_back(
        {a.VaultUUID, a.VaultKeySN, a.EncryptedBy, a.EncVaultKey.ToMapStringInterface()});
  }
  auto members = MembershipsOf(store, p.user_uuid);
  if (!members) return Fail(members.error());
  for (model::GroupMembership& m : *members) {
    if (m.Keyset.EncryptedBy != p.provisional_kid) continue;
    out.group_keysets.push_back({m.GroupUUID, std::move(m.Keyset)});
  }
  return out;
}

// Each vault key, sealed now to the person's own public key `kid`, takes the place of the one
// in their access record.
std::optional<Answer> HandOverVaultKeys(Store& store, const Provision& p, const std::string& kid,
                                        const std::vector<model::TransferableVaultKey>& keys) {
  for (const model::TransferableVaultKey& k : keys) {
    auto access = FirstRecord<model::VaultAccess>(
        store,
        "SELECT body FROM vault_access WHERE vault_uuid = ? AND accessor_type = 'user' AND "
        "accessor_uuid = ?",
        {k.VaultUUID, p.user_uuid});
    if (!access) return Internal(access.error());
    if (!*access) return BadRequest("the person has no access to vault " + k.VaultUUID);
    auto sealed = k.EncVaultKeyMsg();
    if (k.EncryptedBy != kid || !sealed || !IsPayload(*sealed, kid)) {
      return BadRequest("vault keys must be sealed to the person's own public key");
    }
    (*access)->EncryptedBy = kid;
    (*access)->EncVaultKey = std::move(*sealed);
    if (Status st = SaveAccess(store, **access); !st) return Internal(st.error());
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
    auto m = FirstRecord<model::GroupMembership>(
        store, "SELECT body FROM group_members WHERE group_uuid = ? AND user_uuid = ?",
        {g.GroupUUID, p.user_uuid});
    if (!m) return Internal(m.error());
    if (!*m) return BadRequest("the person is not in group " + g.GroupUUID);
    (*m)->Keyset = g.Keyset;
    if (Status st = SaveMembership(store, **m); !st) return Internal(st.error());
  }
  return std::nullopt;
}

struct EmailBody {
  std::string email;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &EmailBody::email));
  }
};

}  // namespace

Answer ProvisionUser(Call& c) {
  auto in = ReadBody<model::TransferUserRequest>(c);
  if (!in) return BadRequest("the body must be a provisioning request");
  if (auto bad = Malformed(*in)) return *bad;
  // The provisional key set is held in escrow for the managers: it must be sealed with the key
  // of a group the caller provisions through (one with ProvisionPeople, or the owners), or
  // nobody could ever hand it over.
  auto groups = GroupsOfMember(c.store, c.me.UUID);
  if (!groups) return Internal(groups.error());
  if (std::none_of(groups->begin(), groups->end(), [&](const model::Group& g) {
        return ((g.Permissions & model::kPermissionProvisionPeople) != 0 ||
                g.Type == model::kGroupTypeOwners) &&
               g.ActiveKeysetUUID == in->KeySet.EncryptedBy;
      })) {
    return BadRequest("the provisional key set must be sealed with a provision managers' key");
  }
  // Neither the address nor the vault may be taken already.
  auto taken = PersonByEmail(c.store, in->User.Email);
  if (!taken) return Internal(taken.error());
  if (*taken) return Conflict("a person with this e-mail address exists already");
  auto exists = FindVault(c.store, in->Vault.UUID);
  if (!exists) return Internal(exists.error());
  if (*exists) return Conflict("a vault with this uuid exists already");

  const std::string new_uuid = NewId();
  std::vector<model::VaultAccess> grants;
  for (const model::VaultAccess& e : in->Vault.Access) {
    if (auto bad = AddGrant(c, *in, new_uuid, e, false, grants)) return *bad;
  }
  for (const model::VaultAccess& e : in->Access.Vaults) {
    if (auto bad = AddGrant(c, *in, new_uuid, e, true, grants)) return *bad;
  }
  if (auto bad = CheckMemberships(c, *in)) return *bad;

  // The person, the provisional vault with its grants, the memberships and the escrow.
  const std::string now = NowText();
  Person person =
      NewPerson(c.me.AccountUUID, new_uuid, in->User.Email, in->User.FirstName, in->User.LastName);
  person.State = kUserProvisioned;
  person.Language = in->User.Language;
  SetSignIn(person, in->User.AccountKeyFormat, in->User.AccountKeyUUID, in->UserAuth, in->KeySet);
  model::Vault vault = in->Vault;
  vault.Type = model::kVaultTypeTransfer;
  vault.AttrVersion = 1;
  const Provision provision{.user_uuid = new_uuid,
                            .account_uuid = c.me.AccountUUID,
                            .created_by = c.me.UUID,
                            .state = "created",
                            .escrow = in->KeySet,
                            .provisional_kid = in->KeySet.UUID,
                            .vault_uuid = in->Vault.UUID,
                            .created_at = now};
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = SavePerson(c.store, person); !st) return st;
    if (Status st = InsertVault(c.store, NewVault(vault, c.me.AccountUUID), grants); !st) return st;
    for (const model::GroupMembership& m : in->Access.Groups) {
      const std::string role = m.Role.empty() ? std::string(model::kRoleRegular) : m.Role;
      if (Status st = SaveMembership(c.store, NewMembership(m.GroupUUID, new_uuid, role, m.Keyset));
          !st) {
        return st;
      }
    }
    if (Status st = SaveProvision(c.store, provision); !st) return st;
    return LogEvent(c, events::kCreate, events::kUser, new_uuid);
  });
  if (!done) return Internal(done.error());
  return Answer{200, json::Marshal(person.AsUser())};
}

Answer StartTransfer(Call& c) {
  auto p = ProvisionOf(c);
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  // Starting again sends a fresh invitation; the earlier one stops working.
  if ((*p)->state != "created" && (*p)->state != "started") {
    return Conflict("the transfer of this person has moved on already");
  }
  (*p)->state = "started";
  (*p)->token = RandomToken();
  if (Status st = SaveProvision(c.store, **p); !st) return Internal(st.error());
  return Answer{200, "{}"};
}

Answer AcceptTransfer(Call& c) {
  auto in = ReadBody<model::TransferRequest>(c);
  if (!in) return BadRequest("the body must be an acceptance");
  auto p = FirstRecord<Provision>(c.store, "SELECT body FROM provisions WHERE user_uuid = ?",
                                  {in->UUID});
  if (!p) return Internal(p.error());
  // One answer for an unknown person, a wrong token and a used one: an invitation either
  // works or it does not.
  if (!*p || (*p)->state != "started" || (*p)->token.empty() || !SameText((*p)->token, in->Token)) {
    return Forbidden("The invitation is not valid.");
  }
  const model::EncryptedKeySet& keyset = in->Keyset;
  if (!IsKeySet(keyset) || keyset.EncryptedBy != model::kEncryptedByMP) {
    return BadRequest("the key set must be sealed with the master unlock key");
  }
  if (keyset.EncSymKey.Alg.empty() || keyset.EncSymKey.P2S.empty() || keyset.EncSymKey.P2C == 0) {
    return BadRequest("the key set needs its key derivation parameters");
  }
  if (!IsAuthRegistration(in->UserAuth)) return BadRequest("an SRP registration is needed");
  if (in->AccountKeyFormat.empty() || in->AccountKeyUUID.empty()) {
    return BadRequest("the public parts of the Secret Key are needed");
  }
  auto person = FindPerson(c.store, (*p)->user_uuid);
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  Person& accepted = **person;
  SetSignIn(accepted, in->AccountKeyFormat, in->AccountKeyUUID, in->UserAuth, keyset);
  accepted.State = kUserAccepted;
  accepted.Language = in->Language.empty() ? "en" : in->Language;
  ++accepted.KeysetVersion;
  (*p)->state = "accepted";
  (*p)->token.clear();
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = SavePerson(c.store, accepted); !st) return st;
    // The person's own primary key set, in place of all they had.
    if (Status st = c.store.Run("DELETE FROM keysets WHERE user_uuid = ?", {accepted.UUID}); !st) {
      return st;
    }
    if (Status st = c.store.Run("INSERT INTO keysets (user_uuid, uuid, body) VALUES (?, ?, ?)",
                                {accepted.UUID, keyset.UUID, json::Marshal(keyset)});
        !st) {
      return st;
    }
    if (uuid::IsValidClientUUID(in->Device.UUID)) {
      if (Status st = SaveDevice(c.store, accepted.UUID, in->Device); !st) return st;
    }
    return SaveProvision(c.store, **p);
  });
  if (!done) return Internal(done.error());
  return Answer{200, "{}"};
}

Answer TransferableKeys(Call& c) {
  auto p = ProvisionOf(c);
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  if ((*p)->state != "accepted") return Conflict("the person has not accepted the invitation");
  auto sealed = SealedToProvisional(c.store, **p);
  if (!sealed) return Internal(sealed.error());
  model::TransferableKeys out;
  if ((*p)->escrow) out.Keyset = *(*p)->escrow;
  out.VaultKeys = std::move(sealed->vault_keys);
  out.GroupKeysets = std::move(sealed->group_keysets);
  return Answer{200, json::Marshal(out)};
}

Answer TransferPersonalVault(Call& c) {
  auto p = ProvisionOf(c);
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  auto reach = ReachOf(c.store, c.me.UUID, (*p)->vault_uuid);
  if (!reach) return Internal(reach.error());
  if (auto refused = Refusal(*reach, 0)) return *refused;
  auto rec = VaultRecordFor(c.store, *reach, false);
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer CompleteTransfer(Call& c) {
  auto p = ProvisionOf(c);
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  if ((*p)->state != "accepted") return Conflict("the person has not accepted the invitation");
  auto in = ReadBody<model::TransferCompletionRequest>(c);
  if (!in) return BadRequest("the body must be a completion request");
  const model::TransferCompletionKeys& keys = in->TransferredKeys;
  const model::Vault& vault = in->PersonalVault;

  auto person = FindPerson(c.store, (*p)->user_uuid);
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  const std::string new_kid = (*person)->PubKey.KID;

  if (vault.UUID != (*p)->vault_uuid || vault.Type != model::kVaultTypePersonal) {
    return BadRequest("the personal vault must be the provisional vault, of type P");
  }
  auto stored = FindVault(c.store, (*p)->vault_uuid);
  if (!stored) return Internal(stored.error());
  if (!*stored) return NotFound();
  Reach reach{.vault = *stored};
  // The attributes stay sealed with the vault's own key.
  if (!vault.EncAttrs || !IsPayload(*vault.EncAttrs, reach.KeyId())) {
    return BadRequest("the personal vault's attributes must be sealed with its key");
  }
  // The vault becomes the client's record of it, one attribute version on.
  StoredVault personal = NewVault(vault, (*p)->account_uuid);
  personal.CreatedAt = (*stored)->CreatedAt;
  personal.AttrVersion = (*stored)->AttrVersion + 1;
  personal.ContentVersion = (*stored)->ContentVersion;
  personal.AccessVersion = (*stored)->AccessVersion;
  (*person)->State = model::kUserActive;
  // The provisional key set has nothing left to open: the escrow goes.
  (*p)->state = "completed";
  (*p)->escrow.reset();

  return InTransaction(c.store, [&]() -> Answer {
    if (auto bad = HandOverVaultKeys(c.store, **p, new_kid, keys.VaultKeys)) return *bad;
    if (auto bad = HandOverGroupKeySets(c.store, **p, new_kid, keys.GroupKeysets)) return *bad;
    // A hand-over that leaves a key behind would leave the person with grants they cannot open.
    auto left = SealedToProvisional(c.store, **p);
    if (!left) return Internal(left.error());
    if (!left->Empty()) {
      return BadRequest("every key sealed to the provisional key set must be handed over");
    }
    if (Status st = SaveVault(c.store, personal); !st) return Internal(st.error());
    if (Status st = SavePerson(c.store, **person); !st) return Internal(st.error());
    if (Status st = SaveProvision(c.store, **p); !st) return Internal(st.error());
    if (Status st = LogEvent(c, events::kUpdate, events::kUser, (*p)->user_uuid); !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

Answer AdminInvitation(Call& c) {
  auto p = FirstRecord<Provision>(
      c.store,
      "SELECT p.body FROM provisions p JOIN users u ON u.uuid = p.user_uuid WHERE u.email = ?",
      {c.Query("email")});
  if (!p) return Internal(p.error());
  if (!*p) return NotFound();
  json::Value out = {{"uuid", (*p)->user_uuid}, {"token", (*p)->token}, {"state", (*p)->state}};
  return Answer{200, out.dump()};
}

// Gives the person's account what provisioning needs, each made only when the account lacks
// one: a recovery group, an "M" group and a provision managers' group, with the person as
// their member; and a vault "Team" granted to the "M" group, holding one login.
Answer AdminProvisioning(Call& c) {
  auto in = ReadBody<EmailBody>(c);
  if (!in) return BadRequest(in.error().Message());
  auto person = PersonByEmail(c.store, in->email);
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  const std::string account = (*person)->AccountUUID;
  auto groups = Records<model::Group>(
      c.store, "SELECT body FROM groups_ WHERE account_uuid = ? ORDER BY rowid", {account});
  if (!groups) return Internal(groups.error());
  const Accessor admin{"user", (*person)->UUID, (*person)->PubKey, kACLAll};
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
      for (const model::Group& g : *groups) {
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
    auto vault = w.AddVault("U", "Team", "Shared with the team", {*team}, (*person)->UUID);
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
