// Records of the signed-in account: key sets, the account record with its attributes, the
// overview; and the update service's answer.
#include <optional>
#include <sstream>

#include "json/json.h"
#include "service.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

using json::Field;
using json::kOmitEmpty;

struct UserRecord {
  std::string uuid, createdAt, updatedAt, lastAuthAt, email, firstName, lastName;
  std::uint32_t attrVersion = 0, keysetVersion = 0;
  std::string state, type, avatar, language, accountKeyFormat, accountKeyUuid;
  json::Value pubKey;
  static constexpr auto JsonFields() {
    return std::make_tuple(
        Field("uuid", &UserRecord::uuid), Field("createdAt", &UserRecord::createdAt),
        Field("updatedAt", &UserRecord::updatedAt), Field("lastAuthAt", &UserRecord::lastAuthAt),
        Field("email", &UserRecord::email), Field("firstName", &UserRecord::firstName),
        Field("lastName", &UserRecord::lastName), Field("attrVersion", &UserRecord::attrVersion),
        Field("keysetVersion", &UserRecord::keysetVersion), Field("state", &UserRecord::state),
        Field("type", &UserRecord::type), Field("avatar", &UserRecord::avatar),
        Field("language", &UserRecord::language),
        Field("accountKeyFormat", &UserRecord::accountKeyFormat),
        Field("accountKeyUuid", &UserRecord::accountKeyUuid), Field("pubKey", &UserRecord::pubKey));
  }
};

struct AccountRecord {
  std::string uuid, type, state, createdAt, name;
  std::int64_t attrVersion = 0, userVersion = 0;
  std::string language, avatar, baseAvatarURL, baseAttachmentURL;
  std::vector<json::Value> groups;
  std::vector<UserRecord> users;
  std::optional<UserRecord> me;
  std::vector<json::Value> vaults;
  static constexpr auto JsonFields() {
    return std::make_tuple(
        Field("uuid", &AccountRecord::uuid), Field("type", &AccountRecord::type),
        Field("state", &AccountRecord::state), Field("createdAt", &AccountRecord::createdAt),
        Field("name", &AccountRecord::name), Field("attrVersion", &AccountRecord::attrVersion),
        Field("userVersion", &AccountRecord::userVersion),
        Field("language", &AccountRecord::language), Field("avatar", &AccountRecord::avatar),
        Field("baseAvatarURL", &AccountRecord::baseAvatarURL),
        Field("baseAttachmentURL", &AccountRecord::baseAttachmentURL),
        Field("groups", &AccountRecord::groups, kOmitEmpty),
        Field("users", &AccountRecord::users, kOmitEmpty),
        Field("me", &AccountRecord::me, kOmitEmpty),
        Field("vaults", &AccountRecord::vaults, kOmitEmpty));
  }
};

constexpr const char* kUserColumns =
    "SELECT uuid, created_at, email, first_name, last_name, attr_version, keyset_version, state, "
    "type, language, account_key_format, account_key_uuid, pub_key FROM users ";

UserRecord UserFromRow(const Row& r) {
  UserRecord u;
  u.uuid = r.Text(0);
  u.createdAt = r.Text(1);
  u.updatedAt = r.Text(1);
  u.lastAuthAt = "0001-01-01T00:00:00Z";
  u.email = r.Text(2);
  u.firstName = r.Text(3);
  u.lastName = r.Text(4);
  u.attrVersion = static_cast<std::uint32_t>(r.Int(5));
  u.keysetVersion = static_cast<std::uint32_t>(r.Int(6));
  u.state = r.Text(7);
  u.type = r.Text(8);
  u.language = r.Text(9);
  u.accountKeyFormat = r.Text(10);
  u.accountKeyUuid = r.Text(11);
  auto pub = json::Parse(r.Text(12));
  u.pubKey = pub ? *pub : json::Value::object();
  return u;
}

std::vector<std::string> SplitAttrs(const std::string& attrs) {
  std::vector<std::string> out;
  std::stringstream in(attrs);
  for (std::string part; std::getline(in, part, ',');) out.push_back(part);
  return out;
}

}  // namespace

Answer Service::KeySets(Call& c) {
  auto version =
      store_.QueryOne("SELECT keyset_version FROM users WHERE uuid = ?", {c.session->user_uuid});
  if (!version) return Internal(version.error());
  // The person's own key sets, then the copies of their groups' key sets sealed to them.
  auto rows = store_.Query(
      "SELECT body FROM (SELECT body, 0 AS kind, seq AS n FROM keysets WHERE user_uuid = ?1 "
      "UNION ALL SELECT keyset, 1, rowid FROM group_members WHERE user_uuid = ?1 AND state = 'A') "
      "ORDER BY kind, n",
      {c.session->user_uuid});
  if (!rows) return Internal(rows.error());
  // Key sets are kept as the client wrote them; they go back out unchanged.
  std::string body =
      "{\"version\":" + std::to_string(*version ? (*version)->Int(0) : 0) + ",\"keysets\":[";
  for (std::size_t i = 0; i < rows->size(); ++i) {
    if (i > 0) body += ",";
    body += (*rows)[i].Text(0);
  }
  body += "]}";
  return Answer{200, body};
}

Answer Service::AccountInfo(Call& c) {
  auto account_uuid =
      store_.QueryOne("SELECT account_uuid FROM users WHERE uuid = ?", {c.session->user_uuid});
  if (!account_uuid) return Internal(account_uuid.error());
  if (!*account_uuid) return NotAuthenticated();
  const std::string acct = (*account_uuid)->Text(0);
  auto a = store_.QueryOne(
      "SELECT uuid, type, state, created_at, name, attr_version, user_version, language FROM "
      "accounts "
      "WHERE uuid = ?",
      {acct});
  if (!a) return Internal(a.error());
  if (!*a) return ErrorAnswer(404, 0, "Not Found");
  AccountRecord rec;
  const Row& r = **a;
  rec.uuid = r.Text(0);
  rec.type = r.Text(1);
  rec.state = r.Text(2);
  rec.createdAt = r.Text(3);
  rec.name = r.Text(4);
  rec.attrVersion = r.Int(5);
  rec.userVersion = r.Int(6);
  rec.language = r.Text(7);
  rec.baseAvatarURL = "https://a.devserver.test/";
  rec.baseAttachmentURL = "https://f.devserver.test/";

  for (const std::string& attr : SplitAttrs(c.req.get_param_value("attrs"))) {
    if (attr == "me") {
      auto me = store_.QueryOne((std::string(kUserColumns) + "WHERE uuid = ?").c_str(),
                                {c.session->user_uuid});
      if (!me) return Internal(me.error());
      if (*me) rec.me = UserFromRow(**me);
    } else if (attr == "users") {
      auto users = store_.Query(
          (std::string(kUserColumns) + "WHERE account_uuid = ? ORDER BY created_at, uuid").c_str(),
          {acct});
      if (!users) return Internal(users.error());
      rec.users.clear();
      for (const Row& u : *users) rec.users.push_back(UserFromRow(u));
    } else if (attr == "groups" || attr == "vaults") {
      auto rows =
          attr == "groups"
              ? store_.Query("SELECT body FROM groups_ WHERE account_uuid = ? ORDER BY rowid",
                             {acct})
              : store_.Query("SELECT body FROM vaults WHERE account_uuid = ? ORDER BY rowid",
                             {acct});
      if (!rows) return Internal(rows.error());
      auto& list = attr == "groups" ? rec.groups : rec.vaults;
      list.clear();
      for (const Row& g : *rows) {
        auto v = json::Parse(g.Text(0));
        if (v) list.push_back(*v);
      }
    }
  }
  return Answer{200, json::Marshal(rec)};
}

Answer Service::AccountOverview(Call& c) {
  auto user = store_.QueryOne(
      "SELECT u.keyset_version, a.attr_version, a.user_version FROM users u JOIN accounts a "
      "ON a.uuid = u.account_uuid WHERE u.uuid = ?",
      {c.session->user_uuid});
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  auto reachable = ReachableVaults(store_, c.session->user_uuid);
  if (!reachable) return Internal(reachable.error());
  json::Value list = json::Value::array();
  for (const std::string& uuid : *reachable) {
    auto v = store_.QueryOne(
        "SELECT attr_version, content_version, access_version FROM vaults WHERE uuid = ?", {uuid});
    if (!v) return Internal(v.error());
    if (!*v) continue;
    list.push_back({{"uuid", uuid},
                    {"attrVersion", (*v)->Int(0)},
                    {"contentVersion", (*v)->Int(1)},
                    {"accessVersion", (*v)->Int(2)}});
  }
  const Row& u = **user;
  // Written by hand to keep the record's key order.
  std::string body =
      "{\"notifier\":\"\",\"accountVersion\":" + std::to_string(u.Int(1)) +
      ",\"billingVersion\":1,\"templateVersion\":1,\"userVersion\":" + std::to_string(u.Int(2)) +
      ",\"keysetVersion\":" + std::to_string(u.Int(0)) + ",\"vaults\":" + list.dump() +
      ",\"userOverview\":{\"permissions\":0},\"billingOverview\":{\"status\":\"A\","
      "\"storageCapacity\":1073741824,\"storageUsed\":0}}";
  return Answer{200, body};
}

Answer Service::UpdateCheck(Call&) {
  auto row = store_.QueryOne("SELECT value FROM settings WHERE name = 'update_answer'");
  if (!row) return Internal(row.error());
  if (*row) {
    auto setting = json::Parse((*row)->Text(0));
    if (setting && setting->is_object()) {
      int status = setting->value("status", 200);
      return Answer{status, setting->value("body", std::string())};
    }
  }
  return Answer{200,
                R"({"available":"0","version":")" LMR_VERSION R"(","relnotes":"","sources":[]})"};
}

}  // namespace lmr::devserver
