// Records of the signed-in account: key sets, the account record with its attributes, the
// overview; and the update service's answer.
#include "server/model/account.h"

#include <optional>

#include "controls.h"
#include "db/accounts.h"
#include "db/groups.h"
#include "db/keysets.h"
#include "db/settings.h"
#include "db/users.h"
#include "db/vaults.h"
#include "handlers.h"
#include "json/json.h"
#include "json/value.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// The user record as the account record carries it.
json::Value UserValue(const db::UserRow& row) {
  auto v = json::Parse(json::Marshal(db::UserRecord(row)));
  return v ? *v : json::Value::object();
}

// The stored records (groups or vaults) as the account record carries them.
template <class Rows>
std::vector<json::Box> BodyValues(const Rows& rows) {
  std::vector<json::Box> out;
  for (const auto& r : rows) {
    if (auto v = json::Parse(r.body)) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace

Answer KeySets(Call& c) {
  auto user = db::FindUser(c.store, c.session->user_uuid);
  if (!user) return Internal(user.error());
  auto keysets = db::KeySetsOf(c.store, c.session->user_uuid);
  if (!keysets) return Internal(keysets.error());
  // Key sets are kept as the client wrote them; they go back out unchanged.
  std::string body =
      "{\"version\":" + std::to_string(*user ? (*user)->keyset_version : 0) + ",\"keysets\":[";
  for (std::size_t i = 0; i < keysets->size(); ++i) {
    if (i > 0) body += ",";
    body += (*keysets)[i];
  }
  body += "]}";
  return Answer{200, body};
}

Answer AccountInfo(Call& c) {
  auto me = db::FindUser(c.store, c.session->user_uuid);
  if (!me) return Internal(me.error());
  if (!*me) return NotAuthenticated();
  const std::string acct = (*me)->account_uuid;
  auto a = db::FindAccount(c.store, acct);
  if (!a) return Internal(a.error());
  if (!*a) return ErrorAnswer(404, 0, "Not Found");
  model::AccountInfo rec;
  rec.UUID = (*a)->uuid;
  rec.Type = (*a)->type;
  rec.State = (*a)->state;
  rec.CreatedAt = (*a)->created_at;
  rec.AccountName = (*a)->name;
  rec.AttrVersion = (*a)->attr_version;
  rec.UserVersion = (*a)->user_version;
  rec.Language = (*a)->language;
  rec.BaseAvatarURL = "https://a.devserver.test/";
  rec.BaseAttachmentURL = "https://f.devserver.test/";

  for (const std::string& attr : c.Attrs()) {
    if (attr == "me") {
      rec.Me = UserValue(**me);
    } else if (attr == "users") {
      auto users = db::UsersOfAccount(c.store, acct);
      if (!users) return Internal(users.error());
      rec.Users.clear();
      for (const db::UserRow& u : *users) rec.Users.push_back(UserValue(u));
    } else if (attr == "groups") {
      auto groups = db::GroupsOfAccount(c.store, acct);
      if (!groups) return Internal(groups.error());
      rec.Groups = BodyValues(*groups);
    } else if (attr == "vaults") {
      auto vaults = db::VaultsOfAccount(c.store, acct);
      if (!vaults) return Internal(vaults.error());
      rec.Vaults = BodyValues(*vaults);
    }
  }
  return Answer{200, json::Marshal(rec)};
}

Answer AccountOverview(Call& c) {
  auto user = db::FindUser(c.store, c.session->user_uuid);
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  auto account = db::FindAccount(c.store, (*user)->account_uuid);
  if (!account) return Internal(account.error());
  if (!*account) return NotAuthenticated();
  auto reachable = ReachableVaults(c.store, c.session->user_uuid);
  if (!reachable) return Internal(reachable.error());
  json::Value list = json::Value::array();
  for (const std::string& uuid : *reachable) {
    auto v = db::FindVault(c.store, uuid);
    if (!v) return Internal(v.error());
    if (!*v) continue;
    list.push_back({{"uuid", uuid},
                    {"attrVersion", (*v)->attr_version},
                    {"contentVersion", (*v)->content_version},
                    {"accessVersion", (*v)->access_version}});
  }
  // Written by hand to keep the record's key order.
  std::string body =
      "{\"notifier\":\"\",\"accountVersion\":" + std::to_string((*account)->attr_version) +
      ",\"billingVersion\":1,\"templateVersion\":1,\"userVersion\":" +
      std::to_string((*account)->user_version) +
      ",\"keysetVersion\":" + std::to_string((*user)->keyset_version) +
      ",\"vaults\":" + list.dump() +
      ",\"userOverview\":{\"permissions\":0},\"billingOverview\":{\"status\":\"A\","
      "\"storageCapacity\":1073741824,\"storageUsed\":0}}";
  return Answer{200, body};
}

Answer UpdateCheck(Call& c) {
  auto row = db::Setting(c.store, "update_answer");
  if (!row) return Internal(row.error());
  if (*row) {
    if (auto set = json::Unmarshal<UpdateAnswer>(**row)) {
      return Answer{static_cast<int>(set->status), set->body};
    }
  }
  return Answer{200,
                R"({"available":"0","version":")" LMR_VERSION R"(","relnotes":"","sources":[]})"};
}

}  // namespace lmr::devserver
