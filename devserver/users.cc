// The people of an account: the users listing, one user with its attributes, suspension,
// reactivation, removal, name changes and travel mode; and the activity log they write to.
#include "db/users.h"

#include "db/groups.h"
#include "db/sessions.h"
#include "db/travel_mode.h"
#include "db/vault_access.h"
#include "events.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "rights.h"
#include "server/model/user.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// A person of the same account as the caller, or none: people of other accounts are not
// there as far as the caller can tell.
Result<std::optional<model::User>> Colleague(Store& store, const std::string& caller,
                                             const std::string& uuid) {
  auto account = AccountOf(store, caller);
  if (!account) return Fail(account.error());
  auto row = db::UserInAccount(store, uuid, *account);
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<model::User>();
  return std::optional<model::User>(db::UserRecord(**row));
}

}  // namespace

Answer ListUsers(Call& c) {
  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());
  // Empty filters match everyone; given ones must match exactly.
  auto rows =
      db::FilterUsers(c.store, *account, {c.Query("state"), c.Query("type"), c.Query("email")});
  if (!rows) return Internal(rows.error());
  std::vector<model::PartialUser> users;
  for (const db::UserRow& r : *rows) {
    users.push_back({r.uuid, r.first_name, r.last_name, r.email, "", r.state, r.type});
  }
  return Answer{200, json::Marshal(users)};
}

Answer GetUser(Call& c) {
  auto user = Colleague(c.store, c.session->user_uuid, c.Param(1));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  model::User& u = **user;
  for (const std::string& attr : c.Attrs()) {
    if (attr == "groups") {
      auto rows = db::MembershipsOf(c.store, u.UUID);
      if (!rows) return Internal(rows.error());
      for (const db::MemberRow& r : *rows) u.Memberships.push_back(db::MembershipRecord(r));
    } else if (attr == "vault-access") {
      auto rows = db::AccessOf(c.store, "user", u.UUID);
      if (!rows) return Internal(rows.error());
      for (const db::AccessRow& r : *rows) {
        model::VaultAccess a;
        if (json::UnmarshalInto(r.body, a)) u.VaultAccess.push_back(std::move(a));
      }
    }
    // "pubkey": the public key is always sent; "devices" and "activities" are not kept here.
  }
  return Answer{200, json::Marshal(u)};
}

static Answer SetUserState(Call& c, std::string_view state, std::string_view action) {
  const std::string& caller = c.session->user_uuid;
  auto user = Colleague(c.store, caller, c.Param(1));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  // Nobody suspends or reactivates themselves.
  if ((*user)->UUID == caller) return NotPermitted();
  if (Status st = db::SetUserState(c.store, (*user)->UUID, std::string(state)); !st) {
    return Internal(st.error());
  }
  // A suspended person's sessions end at once.
  if (state == model::kUserSuspended) {
    if (auto ended = db::EndSessionsOfUser(c.store, (*user)->UUID); !ended) {
      return Internal(ended.error());
    }
  }
  auto id = RecordEvent(c.store, {.actor = caller,
                                  .action = action,
                                  .object_type = events::kUser,
                                  .object_uuid = (*user)->UUID});
  if (!id) return Internal(id.error());
  return Answer{};
}

Answer SuspendUser(Call& c) { return SetUserState(c, model::kUserSuspended, events::kSuspend); }

Answer ReactivateUser(Call& c) { return SetUserState(c, model::kUserActive, events::kReactivate); }

Answer DeleteUser(Call& c) {
  const std::string& caller = c.session->user_uuid;
  auto user = Colleague(c.store, caller, c.Param(1));
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  // Only a suspended person can be removed; suspension ends their sessions first.
  if ((*user)->State != model::kUserSuspended) return ErrorAnswer(409, 0, "Conflict");
  const std::string uuid = (*user)->UUID;
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = db::DeleteUser(c.store, uuid); !st) return st;
    auto id = RecordEvent(c.store, {.actor = caller,
                                    .action = events::kDelete,
                                    .object_type = events::kUser,
                                    .object_uuid = uuid,
                                    .aux_info = (*user)->Email});
    if (!id) return Fail(id.error());
    return {};
  });
  if (!done) return Internal(done.error());
  return Answer{};
}

Answer ChangePersonName(Call& c) {
  auto person = ReadBody<model::Person>(c);
  if (!person) return BadRequest("the person record does not read: " + person.error().Message());
  auto user = Colleague(c.store, c.session->user_uuid, person->UUID);
  if (!user) return Internal(user.error());
  if (!*user) return NotFound();
  if (Status st = db::RenameUser(c.store, person->UUID, person->FirstName, person->LastName); !st) {
    return Internal(st.error());
  }
  auto id = RecordEvent(c.store, {.actor = c.session->user_uuid,
                                  .action = events::kRename,
                                  .object_type = events::kUser,
                                  .object_uuid = person->UUID,
                                  .aux_info = person->FirstName + " " + person->LastName});
  if (!id) return Internal(id.error());
  return Answer{};
}

static Answer SetTravelMode(Call& c, bool on) {
  auto uuids = ReadBody<model::UUIDs>(c);
  if (!uuids) return BadRequest("the uuids record does not read: " + uuids.error().Message());
  // Every person must be found before anything changes.
  for (const std::string& uuid : uuids->List) {
    auto user = Colleague(c.store, c.session->user_uuid, uuid);
    if (!user) return Internal(user.error());
    if (!*user) return NotFound();
  }
  for (const std::string& uuid : uuids->List) {
    if (Status st = db::SetTravelMode(c.store, uuid, on); !st) return Internal(st.error());
    auto id = RecordEvent(c.store, {.actor = c.session->user_uuid,
                                    .action = on ? events::kTravelOn : events::kTravelOff,
                                    .object_type = events::kUser,
                                    .object_uuid = uuid});
    if (!id) return Internal(id.error());
  }
  return Answer{};
}

Answer EnableTravel(Call& c) { return SetTravelMode(c, true); }
Answer DisableTravel(Call& c) { return SetTravelMode(c, false); }

Answer AuditEvents(Call& c) {
  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());
  const std::optional<std::int64_t> id = DecimalNumber(c.Param(1));
  if (!id) return BadRequest("the event id is not a number");
  const std::string direction = c.Param(2);
  if (direction != "older" && direction != "newer") {
    return BadRequest("the direction is neither older nor newer");
  }
  auto page = EventPage(c.store, *account, *id, direction == "newer");
  if (!page) return Internal(page.error());
  return Answer{200, *page};
}

}  // namespace lmr::devserver
