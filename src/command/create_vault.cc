/*
 * Creates a vault whose attributes are encrypted with a fresh symmetric key, and hands that key
 * out by encrypting it once for each party that gets access. The creator's copy uses the primary
 * key set from the sign-in; the copies for two account groups use public keys fetched from the
 * service. Each copy becomes an access entry of the vault, and the finished vault goes to the
 * service in a single final call.
 */
#include "command/signedin.h"
#include "command/table.h"
#include "crypto/jwk/rsaoaep.h"
#include "crypto/symmetrickey.h"
#include "flag/flag.h"
#include "json/json.h"
#include "json/value.h"
#include "local/decryptedvault.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/action/groups.h"
#include "server/action/keysets.h"
#include "server/action/vaults.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/model/vault.h"
#include "uuid/uuid.h"

namespace lmr::command {

namespace {

// The public key of a group of the account; a group the service does not find, or one without
// a public key, is `missing`.
Result<jwk::PubKey> GroupPublicKey(action::Client& client, std::string_view uuid,
                                   std::string_view missing) {
  auto group = action::GetGroup(client, uuid, model::GroupAttr::kPubKey);
  if (!group) return Fail(group.error());
  // Two kinds of failure stay apart: a failed request returns its own error above, while an empty
  // result or an absent key returns the caller's text.
  if (!*group || !(*group)->PubKey) return Fail(std::string(missing));
  return (*group)->PubKey->Key();
}

Status CreateVault(Context& ctx) {
  action::Client& client = *ctx.Client;
  action::SignedIn* signed_in = ctx.SignedIn;
  if (!signed_in->Keys.Primary) return Fail("Unable to find the primary key set");
  const crypto::KeySet& primary = *signed_in->Keys.Primary;

  auto vault_key = crypto::NewRandomSymmetricKey();
  if (!vault_key) return Fail(vault_key.error());
  // These bytes are the plaintext for each access entry, so creator and groups all end up with the
  // same vault key.
  SecretBytes key_json = vault_key->Bytes();
  auto creator_key = primary.KeyPair.Encrypt(key_json);
  if (!creator_key) return Fail(creator_key.error());

  auto id = uuid::New();
  if (!id) return Fail(id.error());
  local::VaultAttrs attrs;
  // The UUID is settled before the attributes are encrypted, and the same short form is reused for
  // the vault and its access entries.
  attrs.UUID = id->Short();
  attrs.Name = ctx.Positional[0];
  attrs.Type = "U";
  auto enc_attrs = vault_key->Encrypt(attrs.ToBytes());
  if (!enc_attrs) return Fail(enc_attrs.error());
  model::Vault vault;
  vault.UUID = attrs.UUID;
  vault.Type = "U";
  vault.AttrVersion = 1;
  vault.ContentVersion = 1;
  vault.EncAttrs = std::move(*enc_attrs);
  vault.ClientAccess = 0xFFFFFFFFu;

  auto account =
      action::GetAccountInfo(client, {model::AccountAttr::kGroups, model::AccountAttr::kMe});
  if (!account) return Fail(account.error());
  std::string me;
  if (account->Me) {
    if (const json::Value* uuid = json::FindKey(**account->Me, "uuid");
        uuid != nullptr && uuid->is_string()) {
      me = uuid->get<std::string>();
    }
  }
  model::VaultAccess creator;
  creator.VaultUUID = vault.UUID;
  creator.AccessorType = "user";
  creator.AccessorUUID = me;
  creator.ACL = 0x7FFFFFFF;
  creator.VaultKeySN = 1;
  // The KID tells which key pair can open EncVaultKey, so it must belong to the pair that
  // encrypted it.
  creator.EncryptedBy = primary.KeyPair.KID;
  creator.EncVaultKey = std::move(*creator_key);
  vault.Access.push_back(std::move(creator));

  // The account's Owners and Recovery groups can reach every shared vault.
  struct Recipient {
    std::string_view type;
    std::uint64_t acl;
    std::string_view missing;
  };
  for (const Recipient& r : {Recipient{"O", 2, "Unable to find Owners group"},
                             Recipient{"R", 1, "Unable to find Recovery group"}}) {
    auto group = account->FindGroupByType(r.type);
    // An account without a group of this type just gets no entry for it; a group that is there but
    // has no public key stops the command.
    if (!group) continue;
    std::string group_uuid;
    if (const json::Value* uuid = json::FindKey(*group, "uuid");
        uuid != nullptr && uuid->is_string()) {
      group_uuid = uuid->get<std::string>();
    }
    auto pub_key = GroupPublicKey(client, group_uuid, r.missing);
    if (!pub_key) return Fail(pub_key.error());
    auto sealed = pub_key->Encrypt(key_json);
    if (!sealed) return Fail(sealed.error());
    model::VaultAccess entry;
    entry.VaultUUID = vault.UUID;
    entry.AccessorType = "group";
    entry.AccessorUUID = group_uuid;
    entry.AccessVersion = 1;
    entry.ACL = r.acl;
    entry.VaultKeySN = 1;
    entry.EncryptedBy = pub_key->KID;
    entry.EncVaultKey = std::move(*sealed);
    vault.Access.push_back(std::move(entry));
  }

  // Nothing has been sent to create the vault before this point, so an earlier failure leaves no
  // half-shared vault behind.
  if (auto created = action::CreateVault(client, vault); !created) {
    return Fail(created.error());
  }
  ctx.Out << attrs.String() << "\n";
  return {};
}

}  // namespace

const CommandRow kCreateVault = {
    .Name = "create vault",
    .Synopsis = "Create a new vault.",
    .Help = R"(usage: lmr create vault <name>

Creates a new vault.)",
    .Needs = Need::kKeySets,
    .Arguments = {"<name>"},
    .Run = CreateVault,
};

}  // namespace lmr::command
