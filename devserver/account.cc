// Records of the signed-in account: key sets, the account record with its attributes, the
// overview; and the update service's answer.
#include "server/model/account.h"

#include <optional>

#include "handlers.h"
#include "json/json.h"
#include "json/value.h"
#include "records.h"
#include "vaultstore.h"

namespace lmr::devserver {

// The answer is joined as text: stored bodies go between the brackets unparsed, so each row must
// already be valid JSON. With KeysetVersion 3 and bodies A and B the result is
// {"version":3,"keysets":[A,B]}; with no rows the array is empty.
Answer KeySets(Call& c) {
  // Key sets are kept as the client wrote them: the person's own, then the copies of their
  // groups' key sets sealed to them; they go back out unchanged.
  auto keysets = c.store.QueryTexts(
      "SELECT body FROM (SELECT body, 0 AS kind, rowid AS n FROM keysets WHERE user_uuid = ?1 "
      "UNION ALL SELECT json_extract(body, '$.keyset'), 1, seq FROM active_members "
      "WHERE user_uuid = ?1) ORDER BY kind, n",
      {c.me.UUID});
  if (!keysets) return Internal(keysets.error());
  std::string body = "{\"version\":" + std::to_string(c.me.KeysetVersion) + ",\"keysets\":[";
  for (std::size_t i = 0; i < keysets->size(); ++i) {
    if (i > 0) body += ",";
    body += (*keysets)[i];
  }
  return Answer{200, body + "]}"};
}

Answer AccountInfo(Call& c) {
  const std::string& account = c.me.AccountUUID;
  auto rec = FirstRecord<model::AccountInfo>(c.store, "SELECT body FROM accounts WHERE uuid = ?",
                                             {account});
  // The result has two layers: the outer one fails when the query does, the inner one is empty
  // when no row matched. Hence two checks here and a double dereference at the end.
  if (!rec) return Internal(rec.error());
  if (!*rec) return ErrorAnswer(404, 0, "Not Found");
  // The stored account is the base, and each requested attribute replaces one part of it. A name
  // not handled below is passed over without an error.
  for (const std::string& attr : c.Attrs()) {
    if (attr == "me") {
      (*rec)->Me = json::Value::parse(json::Marshal(c.me.AsUser()));
    } else if (attr == "users") {
      // The user records alone, without what only the service keeps of a person.
      auto people = Records<Person>(
          c.store, "SELECT body FROM users WHERE account_uuid = ? ORDER BY rowid", {account});
      if (!people) return Internal(people.error());
      (*rec)->Users.clear();
      for (const Person& p : *people) {
        (*rec)->Users.push_back(json::Value::parse(json::Marshal(p.AsUser())));
      }
    } else if (attr == "groups") {
      auto groups = c.store.QueryTexts(
          "SELECT body FROM groups_ WHERE account_uuid = ? ORDER BY rowid", {account});
      if (!groups) return Internal(groups.error());
      (*rec)->Groups.clear();
      for (const std::string& g : *groups) (*rec)->Groups.push_back(json::Value::parse(g));
    } else if (attr == "vaults") {
      // The vault records without what only the service keeps of a vault.
      auto vaults = Records<StoredVault>(
          c.store, "SELECT body FROM vaults WHERE account_uuid = ? ORDER BY rowid", {account});
      if (!vaults) return Internal(vaults.error());
      (*rec)->Vaults.clear();
      // The explicit type argument selects model::Vault's field list. Left to deduction, Marshal
      // would work from StoredVault instead.
      for (const StoredVault& v : *vaults) {
        (*rec)->Vaults.push_back(json::Value::parse(json::Marshal<model::Vault>(v)));
      }
    }
  }
  return Answer{200, json::Marshal(**rec)};
}

Answer AccountOverview(Call& c) {
  auto account = FirstRecord<model::AccountInfo>(
      c.store, "SELECT body FROM accounts WHERE uuid = ?", {c.me.AccountUUID});
  if (!account) return Internal(account.error());
  // A missing account record is answered as not signed in here, whereas AccountInfo answers 404.
  if (!*account) return NotAuthenticated();
  auto reachable = ReachableVaults(c.store, c.me.UUID);
  if (!reachable) return Internal(reachable.error());
  model::AccountOverview out;
  out.AccountVersion = (*account)->AttrVersion;
  // These two versions are constants, so a client comparing them never sees a change; the account,
  // user, key set and vault versions come from stored records.
  out.BillingVersion = 1;
  out.TemplateVersion = 1;
  out.UserVersion = (*account)->UserVersion;
  out.KeysetVersion = c.me.KeysetVersion;
  out.BillingOverview = {"A", 1073741824, 0};
  for (const std::string& uuid : *reachable) {
    auto v = FindVault(c.store, uuid);
    if (!v) return Internal(v.error());
    // A reachable uuid without a vault record is left out of the list instead of failing the whole
    // overview.
    if (!*v) continue;
    out.Vaults.push_back({uuid, (*v)->AttrVersion, (*v)->ContentVersion, (*v)->AccessVersion});
  }
  return Answer{200, json::Marshal(out)};
}

Answer UpdateCheck(Call& c) {
  auto set = FirstRecord<UpdateAnswer>(c.store, "SELECT value FROM settings WHERE name = ?",
                                       {std::string("update_answer")});
  if (!set) return Internal(set.error());
  // An answer set through AdminUpdate goes out with its own status and its body as kept, even if
  // that body is not JSON.
  if (*set) return Answer{static_cast<int>((*set)->status), (*set)->body};
  // LMR_VERSION is pasted between two raw string literals at compile time, so it must itself be a
  // string literal.
  return Answer{200,
                R"({"available":"0","version":")" LMR_VERSION R"(","relnotes":"","sources":[]})"};
}

}  // namespace lmr::devserver
