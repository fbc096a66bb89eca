// The people of an account: the users listing, one user with its attributes, suspension,
// reactivation, removal, name changes and travel mode; and the activity log they write to.
#include <sstream>

#include "db/sessions.h"
#include "events.h"
#include "json/json.h"
#include "rights.h"
#include "server/model/user.h"
#include "service.h"

namespace lmr::devserver {
namespace {

constexpr const char* kUserSelect =
    "SELECT uuid, created_at, email, first_name, last_name, attr_version, keyset_version, state, "
    "type, language, account_key_format, account_key_uuid, pub_key FROM users ";

lmr::Time TimeOf(const std::string& text) {
  auto t = lmr::Time::Parse(text);
  return t ? *t : lmr::Time();
}

model::User UserFromRow(const Row& r) {
  model::User u;
  u.UUID = r.Text(0);
  u.CreatedAt = TimeOf(r.Text(1));
  u.UpdatedAt = u.CreatedAt;
  u.Email = r.Text(2);
  u.FirstName = r.Text(3);
  u.LastName = r.Text(4);
  u.AttrVersion = static_cast<std::uint32_t>(r.Int(5));
  u.KeysetVersion = static_cast<std::uint32_t>(r.Int(6));
  u.State = r.Text(7);
  u.Type = r.Text(8);
  u.Language = r.Text(9);
  u.AccountKeyFormat = r.Text(10);
  u.AccountKeyUUID = r.Text(11);
  (void)json::UnmarshalInto(r.Text(12), u.PubKey);
  return u;
}

// The account of the person behind the session; empty when there is none.
Result<std::string> AccountOf(Store& store, const std::string& user) {
  auto row = store.QueryOne("SELECT account_uuid FROM users WHERE uuid = ?", {user});
  if (!row) return Fail(row.error());
  return *row ? (*row)->Text(0) : std::string();
}

// A person of the same account as the caller, or none: people of other accounts are not
// there as far as the caller can tell.
Result<std::optional<model::User>> Colleague(Store& store, const std::string& caller,
                                             const std::string& uuid) {
  auto account = AccountOf(store, caller);
  if (!account) return Fail(account.error());
  auto row = store.QueryOne((std::string(kUserSelect) + "WHERE uuid = ? AND account_uuid = ?").c_str(),
                            {uuid, *account});
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<model::User>();
  return std::optional<model::User>(UserFromRow(**row));
}


}  // namespace

void Service::InstallPeople(httplib::Server& server) {
  const unsigned in_session = kSession | kMac | kSealed;
  const std::set<std::string> active = {"active"};
  Route(server, "GET", "/api/v1/users", in_session, active, &Service::ListUsers);
  Route(server, "GET", "/api/v1/user/([^/]+)", in_session, active, &Service::GetUser);
  Route(server, "PUT", "/api/v1/people/suspend/([^/]+)", in_session, active,
        &Service::SuspendUser);
  Route(server, "PUT", "/api/v1/people/reactivate/([^/]+)", in_session, active,
        &Service::ReactivateUser);
  Route(server, "DELETE", "/api/v1/people/([^/]+)", in_session, active, &Service::DeleteUser);
  Route(server, "POST", "/api/v1/person/name", in_session, active, &Service::ChangePersonName);
  Route(server, "PUT", "/api/v1/people/enabletravel", in_session, active,
        &Service::EnableTravel);
  Route(server, "PUT", "/api/v1/people/disabletravel", in_session, active,
        &Service::DisableTravel);
  Route(server, "GET", R"(/api/v1/auditevents/(\d+)/([^/]+))", in_session, active,
        &Service::AuditEvents);
}

Answer Service::ListUsers(Call& c) {
  auto account = AccountOf(store_, c.session->user_uuid);
  if (!account) return Internal(account.error());
  // Empty filters match everyone; given ones must match exactly.
  auto rows = store_.Query(
      "SELECT uuid, first_name, last_name, email, state, type FROM users WHERE account_uuid = ?1 "
      "AND (?2 = '' OR state = ?2) AND (?3 = '' OR type = ?3) AND (?4 = '' OR email = ?4) "
      "ORDER BY rowid",
      {*account, c.req.get_param_value("state"), c.req.get_param_value("type"),
       c.req.get_param_value("email")});
  if (!rows) return Internal(rows.error());
  std::vector<model::PartialUser> users;
  for (const Row& r : *rows) {
    users.push_back({r.Text(0), r.Text(1), r.Text(2), r.Text(3), "", r.Text(4), r.Text(5)});
  }
  return Answer{200, json::Marshal(users)};
}

Answer Service::GetUser(Call& c) {
  auto user = Colleague(store_, c.session->user_uuid, c.Param(1));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  model::User& u = **user;
  std::stringstream attrs(c.req.get_param_value("attrs"));
  for (std::string attr; std::getline(attrs, attr, ',');) {
    if (attr == "groups") {
      auto rows = store_.Query(
          "SELECT group_uuid, created_at, state, role, keyset FROM group_members "
          "WHERE user_uuid = ? ORDER BY rowid",
          {u.UUID});
      if (!rows) return Internal(rows.error());
      for (const Row& r : *rows) {
        model::GroupMembership m;
        m.GroupUUID = r.Text(0);
        m.MemberUUID = u.UUID;
        m.CreatedAt = m.UpdatedAt = TimeOf(r.Text(1));
        m.State = r.Text(2);
        m.Role = r.Text(3);
        (void)json::UnmarshalInto(r.Text(4), m.Keyset);
        u.Memberships.push_back(std::move(m));
      }
    } else if (attr == "vault-access") {
      auto rows = store_.Query(
          "SELECT body FROM vault_access WHERE accessor_type = 'user' AND accessor_uuid = ? "
          "ORDER BY rowid",
          {u.UUID});
      if (!rows) return Internal(rows.error());
      for (const Row& r : *rows) {
        model::VaultAccess a;
        if (json::UnmarshalInto(r.Text(0), a)) u.VaultAccess.push_back(std::move(a));
      }
    }
    // "pubkey": the public key is always sent; "devices" and "activities" are not kept here.
  }
  return Answer{200, json::Marshal(u)};
}

Answer Service::SetUserState(Call& c, std::string_view state, std::string_view action) {
  const std::string& caller = c.session->user_uuid;
  if (auto refused = RefusedWithout(store_, caller, "SuspendPerson")) return *refused;
  auto user = Colleague(store_, caller, c.Param(1));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  // Nobody suspends or reactivates themselves.
  if ((*user)->UUID == caller) return NotPermitted();
  if (Status st = store_.Exec("UPDATE users SET state = ? WHERE uuid = ?",
                              {std::string(state), (*user)->UUID});
      !st) {
    return Internal(st.error());
  }
  // A suspended person's sessions end at once.
  if (state == model::kUserSuspended) {
    if (auto ended = db::EndSessionsOfUser(store_, (*user)->UUID); !ended) {
      return Internal(ended.error());
    }
  }
  auto id = RecordEvent(store_, {.actor = caller,
                                 .action = action,
                                 .object_type = events::kUser,
                                 .object_uuid = (*user)->UUID});
  if (!id) return Internal(id.error());
  return Answer{};
}

Answer Service::SuspendUser(Call& c) {
  return SetUserState(c, model::kUserSuspended, events::kSuspend);
}

Answer Service::ReactivateUser(Call& c) {
  return SetUserState(c, model::kUserActive, events::kReactivate);
}

Answer Service::DeleteUser(Call& c) {
  const std::string& caller = c.session->user_uuid;
  if (auto refused = RefusedWithout(store_, caller, "DeletePerson")) return *refused;
  auto user = Colleague(store_, caller, c.Param(1));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  // Only a suspended person can be removed; suspension ends their sessions first.
  if ((*user)->State != model::kUserSuspended) return ErrorAnswer(409, 0, "Conflict");
  const std::string uuid = (*user)->UUID;
  if (Status st = store_.Begin(); !st) return Internal(st.error());
  for (const char* sql :
       {"DELETE FROM sessions WHERE user_uuid = ?", "DELETE FROM devices WHERE user_uuid = ?",
        "DELETE FROM keysets WHERE user_uuid = ?", "DELETE FROM group_members WHERE user_uuid = ?",
        "DELETE FROM vault_access WHERE accessor_type = 'user' AND accessor_uuid = ?",
        "DELETE FROM travel_mode WHERE user_uuid = ?", "DELETE FROM users WHERE uuid = ?"}) {
    if (Status st = store_.Exec(sql, {uuid}); !st) {
      store_.Rollback();
      return Internal(st.error());
    }
  }
  auto id = RecordEvent(store_, {.actor = caller,
                                 .action = events::kDelete,
                                 .object_type = events::kUser,
                                 .object_uuid = uuid,
                                 .aux_info = (*user)->Email});
  if (!id) {
    store_.Rollback();
    return Internal(id.error());
  }
  if (Status st = store_.Commit(); !st) return Internal(st.error());
  return Answer{};
}

Answer Service::ChangePersonName(Call& c) {
  if (auto refused = RefusedWithout(store_, c.session->user_uuid, "ChangePersonName"))
    return *refused;
  auto person = json::Unmarshal<model::Person>(std::string_view(c.body));
  if (!person) return BadRequest("the person record does not read: " + person.error().Message());
  auto user = Colleague(store_, c.session->user_uuid, person->UUID);
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  if (Status st = store_.Exec(
          "UPDATE users SET first_name = ?, last_name = ?, attr_version = attr_version + 1 "
          "WHERE uuid = ?",
          {person->FirstName, person->LastName, person->UUID});
      !st) {
    return Internal(st.error());
  }
  auto id = RecordEvent(store_, {.actor = c.session->user_uuid,
                                 .action = events::kRename,
                                 .object_type = events::kUser,
                                 .object_uuid = person->UUID,
                                 .aux_info = person->FirstName + " " + person->LastName});
  if (!id) return Internal(id.error());
  return Answer{};
}

Answer Service::SetTravelMode(Call& c, bool on) {
  if (auto refused = RefusedWithout(store_, c.session->user_uuid, "ChangePersonName"))
    return *refused;
  auto uuids = json::Unmarshal<model::UUIDs>(std::string_view(c.body));
  if (!uuids) return BadRequest("the uuids record does not read: " + uuids.error().Message());
  // Every person must be found before anything changes.
  for (const std::string& uuid : uuids->List) {
    auto user = Colleague(store_, c.session->user_uuid, uuid);
    if (!user) return Internal(user.error());
    if (!*user) return NotFound();
  }
  for (const std::string& uuid : uuids->List) {
    Status st = on ? store_.Exec("INSERT OR IGNORE INTO travel_mode (user_uuid) VALUES (?)", {uuid})
                   : store_.Exec("DELETE FROM travel_mode WHERE user_uuid = ?", {uuid});
    if (!st) return Internal(st.error());
    auto id = RecordEvent(store_, {.actor = c.session->user_uuid,
                                   .action = on ? events::kTravelOn : events::kTravelOff,
                                   .object_type = events::kUser,
                                   .object_uuid = uuid});
    if (!id) return Internal(id.error());
  }
  return Answer{};
}

Answer Service::EnableTravel(Call& c) { return SetTravelMode(c, true); }
Answer Service::DisableTravel(Call& c) { return SetTravelMode(c, false); }

Answer Service::AuditEvents(Call& c) {
  auto account = AccountOf(store_, c.session->user_uuid);
  if (!account) return Internal(account.error());
  std::int64_t id = 0;
  try {
    id = std::stoll(c.Param(1));
  } catch (...) {
    return BadRequest("the event id is not a number");
  }
  const std::string direction = c.Param(2);
  if (direction != "older" && direction != "newer") {
    return BadRequest("the direction is neither older nor newer");
  }
  auto page = EventPage(store_, *account, id, direction == "newer");
  if (!page) return Internal(page.error());
  return Answer{200, *page};
}

}  // namespace lmr::devserver
