#include "content.h"

#include "base64/base64.h"
#include "crypto/keyset.h"
#include "crypto/sha/sha.h"
#include "json/value.h"
#include "local/decryptedkeysets.h"
#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "records.h"
#include "server/model/group.h"
#include "server/model/item.h"
#include "server/model/vault.h"
#include "service.h"
#include "templates.h"
#include "uuid/uuid.h"

namespace lmr::devserver {
namespace {

// Passes the size along with the pointer, so file contents with null bytes keep their full length.
crypto::ByteView View(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Result<MadeVault> ContentWriter::AddVault(const std::string& type, const std::string& name,
                                          const std::string& desc,
                                          const std::vector<Accessor>& accessors,
                                          const std::string& writer_uuid) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  auto key = crypto::NewRandomSymmetricKey();
  if (!key) return Fail(key.error());
  MadeVault v{id->Short(), *key, writer_uuid};

  local::VaultAttrs attrs{v.uuid, name, type, desc, "", ""};
  auto enc_attrs = v.key.Encrypt(attrs.ToBytes());
  if (!enc_attrs) return Fail(enc_attrs.error());
  model::Vault record;
  record.UUID = v.uuid;
  record.Type = type;
  record.AttrVersion = 1;
  record.ContentVersion = 1;
  record.EncAttrs = *enc_attrs;
  record.ClientAccess = 0xFFFFFFFF;
  std::vector<model::VaultAccess> grants;
  SecretBytes raw_key = v.key.Bytes();
  for (const Accessor& a : accessors) {
    auto pub = a.pub_key.Key();
    if (!pub) return Fail(pub.error());
    auto sealed = pub->Encrypt(raw_key);
    if (!sealed) return Fail(sealed.error());
    model::VaultAccess access;
    access.VaultUUID = v.uuid;
    access.AccessorType = a.type;
    access.AccessorUUID = a.uuid;
    access.AccessVersion = a.type == "group" ? 1 : 0;
    access.ACL = a.acl;
    access.VaultKeySN = 1;
    access.EncryptedBy = a.pub_key.KID;
    access.EncVaultKey = *sealed;
    grants.push_back(std::move(access));
  }
  if (Status st = InsertVault(store_, NewVault(std::move(record), account_), grants); !st) {
    return Fail(st.error());
  }
  return v;
}

Result<MadeGroup> ContentWriter::AddGroup(const GroupSpec& spec,
                                          const std::vector<Accessor>& members,
                                          const std::optional<jwk::PubKey>& recovery) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  const Time now = Time::Now();
  model::Group g;
  g.UUID = NewId();
  g.Type = spec.type;
  g.Name = spec.name;
  g.Desc = spec.desc;
  g.CreatedAt = now;
  g.UpdatedAt = now;
  g.ActiveKeysetUUID = set->KID;
  g.AttrVersion = 1;
  g.State = "A";
  g.Permissions = spec.permissions;
  g.PubKey = jwk::PubKeyMsgFromPubKey(set->KeyPair);
  const bool own_recovery = spec.type == model::kGroupTypeRecovery;
  if (recovery || own_recovery) {
    const jwk::PubKey& sealer =
        recovery ? *recovery : static_cast<const jwk::PubKey&>(set->KeyPair);
    auto recoverable = local::EncryptKeySetWithPubKey(*set, sealer);
    if (!recoverable) return Fail(recoverable.error());
    g.RecoverableGroupKeyset = std::move(*recoverable);
  }
  if (Status st = InsertGroup(store_, g, account_); !st) return Fail(st.error());
  for (const Accessor& m : members) {
    auto member_pub = m.pub_key.Key();
    if (!member_pub) return Fail(member_pub.error());
    auto copy = local::EncryptKeySetWithPubKey(*set, *member_pub);
    if (!copy) return Fail(copy.error());
    if (Status st = SaveMembership(store_, NewMembership(g.UUID, m.uuid, spec.role, *copy)); !st) {
      return Fail(st.error());
    }
  }
  return MadeGroup{g.UUID, Accessor{"group", g.UUID, *g.PubKey, kACLAll}};
}

Result<std::string> ContentWriter::AddItem(const MadeVault& vault, const ItemSpec& spec) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  const std::string uuid = id->Short();
  // The overview holds what lists show and queries match; the details the content.
  local::DecryptedVaultItemOverview overview;
  overview.Title = spec.title;
  overview.Ainfo = spec.ainfo;
  for (const auto& [label, url] : spec.urls) overview.URLs.push_back({label, url});
  if (!spec.urls.empty()) overview.URL = spec.urls.front().second;
  overview.Tags = spec.tags;
  local::DecryptedVaultItem item =
      local::NewDecryptedVaultItem(uuid, vault.uuid, spec.template_uuid);
  item.Trashed = spec.trashed ? "Y" : "N";
  if (Status st = item.SetOverviewData(json::Marshal(overview)); !st) return Fail(st.error());
  if (Status st = item.SetDetailsData(json::Marshal(spec.details)); !st) return Fail(st.error());
  // Sealing adds the file references a document's signing key makes.
  auto sealed = item.Encrypt(vault.key);
  if (!sealed) return Fail(sealed.error());

  auto reach = ReachOf(store_, vault.writer_uuid, vault.uuid);
  if (!reach) return Fail(reach.error());
  auto outcome = WriteItem(store_, account_, vault.writer_uuid, *reach, *sealed);
  if (!outcome) return Fail(outcome.error());
  if (outcome->code != 0)
    return Fail("the item " + spec.title + " was refused with code " +
                std::to_string(outcome->code));
  return uuid;
}

Result<std::string> ContentWriter::AddDocument(const MadeVault& vault, const std::string& title,
                                               const std::string& file_name,
                                               const std::string& contents,
                                               const std::vector<std::string>& tags, bool trashed) {
  // The file is sealed with a key of its own; the store keeps ciphertext and tag only.
  auto file_key = crypto::NewRandomSymmetricKey();
  if (!file_key) return Fail(file_key.error());
  auto sealed = file_key->Encrypt(View(contents));
  if (!sealed) return Fail(sealed.error());
  auto stored = base64::RawURLDecode(sealed->Data);
  if (!stored) return Fail(stored.error());
  // What an upload makes: a file id and the signing key for references to it.
  auto signing = crypto::NewRandomSymmetricKey();
  if (!signing) return Fail(signing.error());
  const std::string file_id = NewId();
  const StoredFile file{vault.writer_uuid, *signing, static_cast<std::int64_t>(stored->size()),
                        NowText()};
  if (Status st =
          store_.Run("INSERT INTO files (id, account_uuid, body, data) VALUES (?, ?, ?, ?)",
                     {file_id, account_, json::Marshal(file), base64::RawURLEncode(*stored)});
      !st) {
    return Fail(st.error());
  }

  model::DocumentItem document;
  model::DocumentAttributes& a = document.Attributes;
  a.DocumentID = file_id;
  a.Nonce = sealed->IV;
  a.IntegrityHash = base64::RawURLEncode(sha::Sha256(*stored));
  a.FileName = file_name;
  a.EncryptedSize = static_cast<std::uint32_t>(stored->size());
  a.UnencryptedSize = static_cast<std::uint32_t>(contents.size());
  a.EncryptionKey = *file_key;
  a.SigningKey = *signing;
  ItemSpec spec;
  spec.template_uuid = std::string(kDocumentTemplate);
  spec.title = title;
  spec.tags = tags;
  spec.trashed = trashed;
  spec.details = json::Value::parse(json::Marshal(document));
  return AddItem(vault, spec);
}

// Sections are passed through unchanged and should be an array of objects such as Section makes.
json::Value LoginDetails(const std::string& username, const std::string& password,
                         const json::Value& sections, const std::string& notes) {
  return {
      {"notesPlain", notes},
      {"sections", sections},
      {"passwordHistory", json::Value::array()},
      {"fields",
       {{{"value", username}, {"name", "username"}, {"type", "T"}, {"designation", "username"}},
        {{"value", password}, {"name", "password"}, {"type", "P"}, {"designation", "password"}}}}};
}

json::Value Section(const std::string& name, const std::string& title,
                    const std::vector<std::vector<std::string>>& fields) {
  // Starting from an explicit array makes a section without fields hold [] and not null.
  json::Value list = json::Value::array();
  // Every entry must have at least four strings, as the indexes are unchecked. {"string", "pin",
  // "PIN", "1234"} becomes k "string", n "pin", t "PIN" and v "1234".
  for (const auto& f : fields) list.push_back({{"k", f[0]}, {"n", f[1]}, {"t", f[2]}, {"v", f[3]}});
  return {{"title", title}, {"name", name}, {"fields", list}};
}

}  // namespace lmr::devserver
