#include "content.h"

#include <nlohmann/json.hpp>

#include "base64/base64.h"
#include "crypto/keyset.h"
#include "crypto/sha/sha.h"
#include "seal.h"
#include "service.h"
#include "templates.h"
#include "uuid/uuid.h"

namespace lmr::devserver {
namespace {

using OJson = nlohmann::ordered_json;

crypto::ByteView View(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class T>
OJson ToOJson(const T& record) {
  return OJson::parse(json::Marshal(record));
}

// Seals `plaintext` with the vault key into a payload record.
Result<OJson> SealWith(const crypto::SymmetricKey& key, std::string_view plaintext) {
  auto msg = key.Encrypt(View(plaintext));
  if (!msg) return Fail(msg.error());
  return ToOJson(*msg);
}

}  // namespace

Result<jwk::PubKeyMsg> UserPubKey(Store& store, const std::string& user_uuid) {
  auto row = store.QueryOne("SELECT pub_key FROM users WHERE uuid = ?", {user_uuid});
  if (!row) return Fail(row.error());
  if (!*row) return Fail("no user " + user_uuid);
  return json::Unmarshal<jwk::PubKeyMsg>((*row)->Text(0));
}

Result<MadeVault> ContentWriter::AddVault(const std::string& type, const std::string& name,
                                          const std::string& desc,
                                          const std::vector<Accessor>& accessors,
                                          const std::string& writer_uuid) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  auto key = crypto::NewRandomSymmetricKey();
  if (!key) return Fail(key.error());
  MadeVault v{id->Short(), *key, writer_uuid};

  OJson attrs = {{"uuid", v.uuid}, {"name", name}, {"type", type}, {"desc", desc}};
  auto enc_attrs = SealWith(v.key, attrs.dump());
  if (!enc_attrs) return Fail(enc_attrs.error());
  std::vector<AccessGrant> grants;
  SecretBytes raw_key = v.key.Bytes();
  for (const Accessor& a : accessors) {
    auto pub = a.pub_key.Key();
    if (!pub) return Fail(pub.error());
    auto sealed = pub->Encrypt(raw_key);
    if (!sealed) return Fail(sealed.error());
    OJson entry = {{"vaultUuid", v.uuid}, {"accessorType", a.type}, {"accessorUuid", a.uuid}};
    if (a.type == "group") entry["accessVersion"] = 1;
    entry["acl"] = a.acl;
    entry["leaseTimeout"] = 0;
    entry["vaultKeySN"] = 1;
    entry["encryptedBy"] = a.pub_key.KID;
    entry["encVaultKey"] = ToOJson(*sealed);
    grants.push_back(AccessGrant{a.type, a.uuid, a.acl, entry.dump()});
  }
  OJson record = {{"uuid", v.uuid},
                  {"type", type},
                  {"createdAt", "0001-01-01T00:00:00Z"},
                  {"updatedAt", "0001-01-01T00:00:00Z"},
                  {"attrVersion", 1},
                  {"contentVersion", 1},
                  {"encAttrs", *enc_attrs},
                  {"activeItemCount", 0},
                  {"clientAccess", 0xFFFFFFFFu},
                  {"groupUUIDs", nullptr}};
  NewVault row{v.uuid, account_, type, record.dump(), 1};
  if (Status st = InsertVault(store_, row, grants); !st) return Fail(st.error());
  return v;
}

Result<MadeGroup> ContentWriter::AddGroup(const std::string& name, const std::string& desc,
                                          const std::vector<Accessor>& members) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  jwk::PubKeyMsg pub = jwk::PubKeyMsgFromPubKey(set->KeyPair);
  MadeGroup g;
  g.uuid = NewId();
  g.accessor = Accessor{"group", g.uuid, pub, kACLAll};
  const std::string now = NowText();
  OJson body = {{"uuid", g.uuid},
                {"type", "U"},
                {"name", name},
                {"desc", desc},
                {"createdAt", now},
                {"updatedAt", now},
                {"activeKeysetUuid", set->KID},
                {"attrVersion", 1},
                {"state", "A"},
                {"permissions", 0},
                {"pubKey", ToOJson(pub)},
                {"recoverableKeyset", ToOJson(model::EncryptedKeySet{})}};
  if (Status st = store_.Exec("INSERT INTO groups_ (uuid, account_uuid, body) VALUES (?, ?, ?)",
                              {g.uuid, account_, body.dump()});
      !st) {
    return Fail(st.error());
  }
  for (const Accessor& m : members) {
    auto member_pub = m.pub_key.Key();
    if (!member_pub) return Fail(member_pub.error());
    auto copy = crypto::EncryptKeySetWithPubKey(*set, *member_pub);
    if (!copy) return Fail(copy.error());
    if (Status st = store_.Exec(
            "INSERT INTO group_members (group_uuid, user_uuid, state, role, keyset, created_at) "
            "VALUES (?, ?, 'A', 'R', ?, ?)",
            {g.uuid, m.uuid, json::Marshal(*copy), now});
        !st) {
      return Fail(st.error());
    }
  }
  return g;
}

Result<std::string> ContentWriter::WriteSealedItem(const MadeVault& vault, const ItemSpec& spec,
                                                   const json::Value& file_references,
                                                   const std::string& uuid) {
  // The overview holds what lists show and queries match; the details the content.
  json::Value overview = {{"title", spec.title}, {"ainfo", spec.ainfo}};
  if (!spec.urls.empty()) {
    overview["url"] = spec.urls.front().second;
    json::Value urls = json::Value::array();
    for (const auto& [label, url] : spec.urls) urls.push_back({{"l", label}, {"u", url}});
    overview["URLs"] = urls;
  }
  if (!spec.tags.empty()) overview["tags"] = spec.tags;
  auto enc_overview = SealWith(vault.key, json::Marshal(overview));
  if (!enc_overview) return Fail(enc_overview.error());
  auto enc_details = SealWith(vault.key, json::Marshal(spec.details));
  if (!enc_details) return Fail(enc_details.error());
  const std::string now = NowText();
  OJson item = {{"uuid", uuid},
                {"templateUuid", spec.template_uuid},
                {"trashed", spec.trashed ? "Y" : "N"},
                {"createdAt", now},
                {"updatedAt", now},
                {"itemVersion", 0},
                {"encryptedBy", vault.key.KID}};
  if (!file_references.empty()) item["fileReferences"] = OJson::parse(file_references.dump());
  item["encOverview"] = *enc_overview;
  item["encDetails"] = *enc_details;

  auto reach = ReachOf(store_, vault.writer_uuid, vault.uuid);
  if (!reach) return Fail(reach.error());
  auto outcome = WriteItem(store_, account_, vault.writer_uuid, *reach, vault.uuid, item);
  if (!outcome) return Fail(outcome.error());
  if (outcome->code != 0)
    return Fail("the item " + spec.title + " was refused with code " +
                std::to_string(outcome->code));
  return uuid;
}

Result<std::string> ContentWriter::AddItem(const MadeVault& vault, const ItemSpec& spec) {
  auto id = uuid::New();
  if (!id) return Fail(id.error());
  return WriteSealedItem(vault, spec, json::Value::array(), id->Short());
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
  auto signing = crypto::NewRandomSymmetricKey();
  if (!signing) return Fail(signing.error());
  const std::string file_id = NewId();
  if (Status st = store_.Exec(
          "INSERT INTO files (id, account_uuid, uploader_uuid, signing_key, data, size, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {file_id, account_, vault.writer_uuid, json::Marshal(*signing),
           base64::RawURLEncode(*stored), static_cast<std::int64_t>(stored->size()), NowText()});
      !st) {
    return Fail(st.error());
  }

  auto id = uuid::New();
  if (!id) return Fail(id.error());
  const std::string uuid = id->Short();
  ItemSpec spec;
  spec.template_uuid = std::string(kDocumentTemplate);
  spec.title = title;
  spec.tags = tags;
  spec.trashed = trashed;
  spec.details = {{"documentAttributes",
                   {{"documentId", file_id},
                    {"nonce", sealed->IV},
                    {"integrityHash", base64::RawURLEncode(sha::Sha256(*stored))},
                    {"fileName", file_name},
                    {"encryptedSize", stored->size()},
                    {"unencryptedSize", contents.size()},
                    {"encryptionKey", json::Value::parse(json::Marshal(*file_key))},
                    {"signingKey", json::Value::parse(json::Marshal(*signing))}}}};
  // A new item is written at version 0, so its file reference is signed for that version.
  auto signature = FileSignature(signing->RawKey(), signing->KID, file_id, uuid, 0);
  if (!signature) return Fail(signature.error());
  json::Value refs = json::Value::array({{{"fileId", file_id}, {"signature", *signature}}});
  return WriteSealedItem(vault, spec, refs, uuid);
}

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
  json::Value list = json::Value::array();
  for (const auto& f : fields) list.push_back({{"k", f[0]}, {"n", f[1]}, {"t", f[2]}, {"v", f[3]}});
  return {{"title", title}, {"name", name}, {"fields", list}};
}

}  // namespace lmr::devserver
