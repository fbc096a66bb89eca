/*
 * Carries a user from provisioning to a finished account in four steps. `CreateTransferUser` makes
 * a provisional key set, escrows it under the provision managers' symmetric key and seals a new
 * vault's key to it; `StartTransfer` then triggers the invitation. `AcceptUserTransfer` runs on
 * the person's side and registers credentials and keys of their own. `CompleteTransferForUser`
 * reopens the escrow and seals everything again to the person's public key. The steps share no
 * state in memory: what links them is the user's id and the records the service keeps.
 */
#include "server/action/provisioning.h"

#include <openssl/crypto.h>

#include "base64/base64.h"
#include "crypto/random.h"
#include "crypto/srpx.h"
#include "local/decryptedkeysets.h"
#include "local/decryptedvault.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/action/keysets.h"
#include "server/action/vaults.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/model/provisioning.h"
#include "server/model/user.h"
#include "server/model/vault.h"
#include "util/time.h"
#include "uuid/uuid.h"

namespace lmr::action {

namespace {

// These values are sent with the registration and also feed the verifier, so the two must stay in
// step.
constexpr std::string_view kSRPMethod = "SRPg-4096";
constexpr std::string_view kKeyDerivation = "PBES2g-HS256";
constexpr std::uint32_t kRegistrationIterations = 100000;
constexpr std::string_view kSecretKeyFormat = "A3";

// Rights of the records a provisioning makes. The user and the provision managers differ only
// in bit 0x2, which the user has.
constexpr std::uint64_t kUserACL = 0xf007f2;
constexpr std::uint64_t kManagersACL = 0xf007f0;
// A single bit that neither mask above has set.
constexpr std::uint64_t kRecoveryACL = 0x1;
// The group permission that marks the provision managers.
constexpr std::uint64_t kProvisionPeople = std::uint64_t{1} << 40;

// A new random UUID in its long form: a Master Password, or the throw-away provisional one.
Result<crypto::SecretText> NewPassword() {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  std::string text = id->Long();
  // The wipe must follow the construction of `out`, which reads `text`. `OPENSSL_cleanse` is used
  // because a compiler may drop a plain memset on a buffer that is about to die.
  crypto::SecretText out(text);
  OPENSSL_cleanse(text.data(), text.size());
  return out;
}

// The vault key sealed with RSA-OAEP to `key`.
Result<model::VaultAccess> SealedAccess(std::string_view vault_uuid, std::string_view type,
                                        std::string_view accessor, std::uint64_t acl,
                                        const crypto::SymmetricKey& vault_key,
                                        const jwk::PubKey& key) {
  auto sealed = key.Encrypt(vault_key.Bytes());
  if (!sealed) return Fail(sealed.error());
  model::VaultAccess a;
  a.VaultUUID = std::string(vault_uuid);
  a.AccessorType = std::string(type);
  a.AccessorUUID = std::string(accessor);
  a.AccessVersion = 1;
  a.ACL = acl;
  a.LeaseTimeout = 0;
  a.VaultKeySN = 1;
  // The id must come from the same `key` that sealed the vault key, since it tells the reader
  // which private key opens it.
  a.EncryptedBy = key.KID;
  a.EncVaultKey = std::move(*sealed);
  return a;
}

// The first provision managers' group: ProvisionPeople set, bits 0x2 and 0x4 clear; fetched
// again with its public key.
Result<model::Group> ProvisionManagerGroup(Client& client,
                                           const std::vector<model::Group>& groups) {
  for (const model::Group& g : groups) {
    // Bit 40 alone passes; bit 40 together with 0x2 or 0x4 is skipped, as is a group without bit
    // 40.
    if ((g.Permissions & kProvisionPeople) == 0 || (g.Permissions & 0x6) != 0) continue;
    // The first match decides: if fetching it fails, the search ends with an error and does not
    // try a later group.
    auto fetched = action::GetGroup(client, g.UUID, model::GroupAttr::kPubKey);
    if (!fetched) {
      return Fail("user privision failed, unable to fetch " + g.Name +
                  " group: " + fetched.error().Message());
    }
    // The result has two layers: the call can fail, or succeed and find no group.
    if (!*fetched) {
      return Fail("user privision failed, unable to fetch " + g.Name + " group: Not Found");
    }
    return std::move(**fetched);
  }
  return Fail("user provisioning failed, no provision managers group found");
}

// The pointer leads into `groups`, so the vector must outlive it unchanged. Gives null when no
// group has the type.
const model::Group* FirstOfType(const std::vector<model::Group>& groups, std::string_view type) {
  for (const model::Group& g : groups) {
    if (g.Type == type) return &g;
  }
  return nullptr;
}

// The public key is optional in a group record, so callers pass a group fetched with `kPubKey`; a
// missing key becomes an error here, before it is dereferenced.
Result<jwk::PubKey> GroupKey(const model::Group& group) {
  if (!group.PubKey) return Fail("group " + group.Name + " has no public key");
  return group.PubKey->Key();
}

}  // namespace

// Fills the record first and then computes the verifier from the record's own fields, so what is
// sent and what was used cannot differ. Changing a field after that point would leave `V` wrong
// for its parameters.
Result<model::AuthRegistration> NewAuthRegistration(std::string_view alg, std::string_view email,
                                                    std::string_view password,
                                                    const crypto::SecretKey& secret_key) {
  auto salt = crypto::RandomBytes(16);
  if (!salt) return Fail(salt.error());
  model::AuthRegistration reg;
  reg.Method = std::string(kSRPMethod);
  reg.Alg = std::string(alg);
  reg.Iterations = kRegistrationIterations;
  // The 16 bytes become 22 characters of unpadded base64url, and it is this text, not the raw
  // bytes, that goes into the verifier.
  reg.Salt = base64::RawURLEncode(*salt);
  auto v = crypto::VerifierForEmailPasswordAccountKeyUserAuth(email, password, secret_key,
                                                              reg.Method, reg.Alg, reg.Iterations,
                                                              reg.Salt);
  if (!v) return Fail(v.error());
  reg.V = v->ToHex();
  return reg;
}

std::string ProvisionalVaultName(std::string_view first, std::string_view last,
                                 std::string_view word) {
  std::string owner = std::string(first) + " " + std::string(last);
  // Only a lower-case "s" drops the second letter: "Jones" gives "Jones'", while "JONES" gives
  // "JONES's".
  owner += last.ends_with('s') ? "'" : "'s";
  return owner + " " + std::string(word) + " Vault";
}

// Opens each key with the provisional private key and seals it to `new_key`. The first failure
// ends the whole transfer, so a caller never gets a partial set.
Result<model::TransferCompletionKeys> TransferKeysToUser(const model::TransferableKeys& keys,
                                                         const crypto::KeySet& provisional,
                                                         const jwk::PubKey& new_key) {
  model::TransferCompletionKeys out;
  for (const model::TransferableVaultKey& k : keys.VaultKeys) {
    auto msg = k.EncVaultKeyMsg();
    if (!msg) return Fail(msg.error());
    auto vault_key = provisional.KeyPair.Decrypt(*msg);
    if (!vault_key) return Fail(vault_key.error());
    auto sealed = new_key.Encrypt(*vault_key);
    if (!sealed) return Fail(sealed.error());
    model::TransferableVaultKey moved;
    // The vault id and key serial number are carried over, since the vault key itself stays the
    // same; only its sealing and the id of the sealing key change.
    moved.VaultUUID = k.VaultUUID;
    moved.VaultKeySN = k.VaultKeySN;
    moved.EncryptedBy = new_key.KID;
    moved.SetEncVaultKey(*sealed);
    out.VaultKeys.push_back(std::move(moved));
  }
  for (const model::TransferableGroupKeyset& g : keys.GroupKeysets) {
    // The group's key set is opened as a whole and sealed again, so the group's own keys do not
    // change.
    auto opened = local::DecryptWithKeyPairKey(g.Keyset, provisional.KeyPair);
    if (!opened) return Fail(opened.error());
    auto sealed = local::EncryptKeySetWithPubKey(*opened, new_key);
    if (!sealed) return Fail(sealed.error());
    out.GroupKeysets.push_back(model::TransferableGroupKeyset{g.GroupUUID, std::move(*sealed)});
  }
  return out;
}

// The type lives in two places, the record and the sealed attributes, and both must become
// personal. The new attributes have to be stored before `Encrypt`, which produces the record to
// send. Type "B" gives the name "Private", "I" gives "Personal".
Result<model::Vault> PersonalVaultFromTransfer(local::DecryptedVault vault,
                                               std::string_view account_type) {
  local::VaultAttrs attrs = vault.Attrs;
  attrs.Name = local::PersonalVaultName(account_type);
  attrs.Type = std::string(model::kVaultTypePersonal);
  vault.Sealed.Type = std::string(model::kVaultTypePersonal);
  if (Status st = vault.UpdateAttrsData(attrs.String()); !st) return Fail(st.error());
  return vault.Encrypt();
}

// Gathers the caller's groups and key sets, makes the provisional keys and vault, and puts all of
// it into one request. That request goes out in the last statement, so a failure before it means
// the user was not asked for. The caller must hold the key sets of both the provision managers and
// the "M" group.
Result<model::User> CreateTransferUser(Client& client, std::string_view email,
                                       std::string_view first_name, std::string_view last_name,
                                       std::string_view language) {
  auto account = GetAccountInfo(
      client, {model::AccountAttr::kMe, model::AccountAttr::kGroups, model::AccountAttr::kVaults});
  if (!account) return Fail(account.error());
  // One list serves three lookups: the provision managers, the recovery group and the "M" group.
  // Later pointers lead into it, so keep it unchanged until the end.
  auto groups = model::GroupsFromJson(account->Groups);
  if (!groups) return Fail(groups.error());
  auto keys = GetKeySets(client);
  if (!keys) return Fail(keys.error());

  auto managers = ProvisionManagerGroup(client, *groups);
  if (!managers) return Fail(managers.error());
  auto managers_key = GroupKey(*managers);
  if (!managers_key) return Fail(managers_key.error());
  // Having the managers' public key is not enough: the escrow needs the symmetric key from the
  // matching key set, which the caller must hold.
  auto manager_set = crypto::KeySetWithKID(keys->All, managers_key->KID);
  if (!manager_set) {
    return Fail("user privision failed, unable to find provision mananger group keyset");
  }

  // The provisional credentials only make the verifier: nobody signs in with them.
  auto provisional_sk = crypto::GenerateSecretKey(kSecretKeyFormat);
  if (!provisional_sk) return Fail(provisional_sk.error());
  auto provisional_password = NewPassword();
  if (!provisional_password) return Fail(provisional_password.error());
  auto provisional = crypto::NewRandomKeySet();
  if (!provisional) return Fail(provisional.error());

  model::TransferUserRequest request;
  // The escrow that makes completion possible: `CompleteTransferForUser` opens it with the same
  // managers' symmetric key to get the provisional private key back.
  auto escrow = local::EncryptKeySetWithSymmetricKey(*provisional, manager_set->SymKey);
  if (!escrow) return Fail(escrow.error());
  request.KeySet = std::move(*escrow);
  auto auth = NewAuthRegistration(kKeyDerivation, email, provisional_password->view(),
                                  *provisional_sk);
  if (!auth) return Fail(auth.error());
  request.UserAuth = std::move(*auth);

  // The provisional personal vault.
  auto vault_key = crypto::NewRandomSymmetricKey();
  if (!vault_key) return Fail(vault_key.error());
  auto vault_id = uuid::New();
  if (!vault_id) return Fail(vault_id.error());
  // The word goes into both name and description. For a business account, Ann Lee's vault becomes
  // "Ann Lee's Private Vault", for "all your Private items".
  const std::string word = local::PersonalVaultName(
      model::AccountTypeLetter(account->GetAccountType()));
  local::VaultAttrs attrs;
  attrs.UUID = vault_id->Short();
  attrs.Name = ProvisionalVaultName(first_name, last_name, word);
  attrs.Desc = "Your individual vault for all your " + word + " items.";
  attrs.Type = std::string(model::kVaultTypeTransfer);
  auto enc_attrs = vault_key->Encrypt(attrs.ToBytes());
  if (!enc_attrs) return Fail(enc_attrs.error());
  // A reference into the request, so the lines below fill in what is sent.
  model::Vault& vault = request.Vault;
  // The record must carry the id that was just sealed inside the attributes.
  vault.UUID = attrs.UUID;
  vault.Type = std::string(model::kVaultTypeTransfer);
  vault.EncAttrs = std::move(*enc_attrs);
  vault.ContentVersion = 1;
  vault.ClientAccess = 0xffffffffu;

  const model::Group* recovery_entry = FirstOfType(*groups, model::kGroupTypeRecovery);
  if (recovery_entry == nullptr) return Fail("Unable to fetch recovery group");
  // The list entry supplies the id; the public key has to be fetched with the group.
  auto recovery = GetGroup(client, recovery_entry->UUID, model::GroupAttr::kPubKey);
  if (!recovery) return Fail(recovery.error());
  if (!*recovery) return Fail("Unable to find Recovery group");
  auto recovery_key = GroupKey(**recovery);
  if (!recovery_key) return Fail(recovery_key.error());

  // The same vault key is sealed three times, to the managers, the recovery group and the
  // provisional key pair, so each can open the vault with its own private key. The managers' copy
  // is the one that lets them work on the vault at completion.
  auto managers_access = SealedAccess(vault.UUID, "group", managers->UUID, kManagersACL,
                                      *vault_key, *managers_key);
  if (!managers_access) return Fail(managers_access.error());
  auto recovery_access = SealedAccess(vault.UUID, "group", (*recovery)->UUID, kRecoveryACL,
                                      *vault_key, *recovery_key);
  if (!recovery_access) return Fail(recovery_access.error());
  vault.Access = {std::move(*managers_access), std::move(*recovery_access)};
  // The user is only created by this request, so the access, like the membership below, names
  // `kNewTransferUserUUID` in place of a real id.
  auto user_access = SealedAccess(vault.UUID, "user", model::kNewTransferUserUUID, kUserACL,
                                  *vault_key, provisional->KeyPair);
  if (!user_access) return Fail(user_access.error());
  request.Access.Vaults.push_back(std::move(*user_access));

  // Membership of the "M" group, its key set sealed to the provisional key pair.
  const model::Group* m_group = FirstOfType(*groups, model::kGroupTypeManagers);
  if (m_group == nullptr) return Fail("group M not found");
  // Looks for the group's active key set among the caller's own, because sharing it means opening
  // it first. A caller without it cannot provision.
  auto m_set = LastKeySetWithKID(keys->All, m_group->ActiveKeysetUUID);
  if (!m_set) {
    return Fail("user privision failed, unable to find the keyset of group " + m_group->Name);
  }
  auto m_sealed = local::EncryptKeySetWithKeyPair(*m_set, provisional->KeyPair);
  if (!m_sealed) return Fail(m_sealed.error());
  model::GroupMembership membership;
  membership.GroupUUID = m_group->UUID;
  membership.MemberUUID = std::string(model::kNewTransferUserUUID);
  membership.CreatedAt = Time::Now();
  // Copied rather than read from the clock again, so both stamps are equal.
  membership.UpdatedAt = membership.CreatedAt;
  membership.Version = 1;
  membership.State = std::string(model::kMembershipActive);
  membership.Role = std::string(model::kRoleRegular);
  membership.Keyset = std::move(*m_sealed);
  request.Access.Groups.push_back(std::move(membership));

  model::UserRegistration& reg = request.User;
  reg.Email = std::string(email);
  reg.FirstName = std::string(first_name);
  reg.LastName = std::string(last_name);
  // The record takes the Secret Key's format and id, not the key itself.
  reg.AccountKeyFormat = std::string(provisional_sk->Format());
  reg.AccountKeyUUID = std::string(provisional_sk->UUID());
  reg.Language = std::string(language);

  return client.Exchange<model::User>(
      transport::HttpMethod::kPost, [](const url::LmrURL& u) { return u.Transfer(); }, request);
}

// Sends no body: the user's id in the path says who is meant.
Status StartTransfer(Client& client, const model::User& user) {
  return client.Send(transport::HttpMethod::kPut,
                     [&](const url::LmrURL& u) { return u.StartTransfer(user.UUID); });
}

// One password and one Secret Key go into both the key set and the SRP registration, so the pair
// that signs the person in also unlocks their keys. The credentials are returned only after the
// service has taken the request; on failure they are dropped.
Result<AcceptedCredentials> AcceptUserTransfer(Client& client, std::string_view email,
                                               std::string_view server_address,
                                               std::string_view user_uuid, std::string_view token) {
  auto sk = crypto::GenerateSecretKey(kSecretKeyFormat);
  if (!sk) return Fail(sk.error());
  auto password = NewPassword();
  if (!password) return Fail(password.error());
  auto keyset = local::NewEncryptedKeySet(kKeyDerivation, email, password->view(), *sk);
  if (!keyset) return Fail(keyset.error());
  auto auth = NewAuthRegistration(kKeyDerivation, email, password->view(), *sk);
  if (!auth) return Fail(auth.error());
  auto device = client.Device();
  if (!device) return Fail(device.error());

  model::TransferRequest request;
  request.UUID = std::string(user_uuid);
  request.Token = std::string(token);
  request.AccountKeyFormat = std::string(sk->Format());
  request.AccountKeyUUID = std::string(sk->UUID());
  request.Language = "en";
  request.Device = std::move(*device);
  request.Keyset = std::move(*keyset);
  request.UserAuth = std::move(*auth);

  // The target comes from the argument, not from the client, and the request is built without a
  // MAC because there is no session yet.
  auto base = url::New(server_address);
  if (!base) return Fail(base.error());
  auto req = client.NewRequestWithoutMAC(transport::HttpMethod::kPost, base->AcceptUserTransfer(),
                                         "", json::Marshal(request));
  if (!req) return Fail(req.error());
  // Only failure counts; the answer's content is not read.
  if (auto answer = client.Do(*req); !answer) return Fail(answer.error());
  std::string sk_text = sk->String();
  AcceptedCredentials out{*password, crypto::SecretText(sk_text)};
  // Wiped after `out` has been built from it.
  OPENSSL_cleanse(sk_text.data(), sk_text.size());
  return out;
}

// Collects the person's new public key, the escrowed key set and the provisional vault, and sends
// the sealed results in one request. It runs after the person has accepted, since the key to seal
// to is the one made then. Everything is prepared before the single PUT, so an error on the way
// changes nothing at the service.
Status CompleteTransferForUser(Client& client, const std::optional<model::User>& user) {
  if (!user) return Fail("Provided user is nil");
  auto keys = GetKeySets(client);
  if (!keys) return Fail(keys.error());
  auto new_key = user->PubKey.Key();
  if (!new_key) return Fail(new_key.error());

  auto fetched = client.Get<model::TransferableKeys>(
      [&](const url::LmrURL& u) { return u.UserTransferableKeys(user->UUID); });
  if (!fetched) return Fail(fetched.error());
  const model::TransferableKeys& transferable = *fetched;

  auto account = GetAccountInfo(client, {model::AccountAttr::kGroups});
  if (!account) return Fail(account.error());
  // Opened with the caller's own key sets, through the access the managers were given at creation.
  // An empty result is separate from a failed call and is an error here too.
  auto personal = GetTransferPersonalVault(client, user->UUID, keys->All);
  if (!personal) return Fail(personal.error());
  if (!*personal) return Fail("Unable to get personal vault for user " + user->UUID);
  auto personal_vault = PersonalVaultFromTransfer(
      std::move(**personal), model::AccountTypeLetter(account->GetAccountType()));
  if (!personal_vault) return Fail(personal_vault.error());

  // The escrow names the key set that sealed it, so the right managers' key set is found by id
  // even if the caller holds several.
  auto manager_set = crypto::KeySetWithKID(keys->All, transferable.Keyset.EncryptedBy);
  if (!manager_set) {
    return Fail(
        "user privision completion failed, unable to find provision mananger group keyset");
  }
  auto provisional = local::DecryptWithSymmetricKey(transferable.Keyset, manager_set->SymKey);
  if (!provisional) return Fail(provisional.error());
  auto moved = TransferKeysToUser(transferable, *provisional, *new_key);
  if (!moved) return Fail(moved.error());

  // The braces fill by position: first the moved keys, then the vault.
  model::TransferCompletionRequest completion{std::move(*moved), std::move(*personal_vault)};
  return client.Send(
      transport::HttpMethod::kPut,
      [&](const url::LmrURL& u) { return u.CompleteUserTransfer(user->UUID); }, completion);
}

}  // namespace lmr::action
