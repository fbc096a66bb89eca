// The people of an account: the users listing, one user with its attributes, suspension,
// reactivation, removal, name changes and travel mode; and the activity log they write to.
// Every person operation acts on people of the caller's own account; anyone else is 404.
#include "events.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "records.h"
#include "server/model/user.h"

namespace lmr::devserver {
namespace {

// The person of that uuid in the caller's account, or none.
Result<std::optional<Person>> Colleague(const Call& c, const std::string& uuid) {
  return PersonInAccount(c.store, uuid, c.me.AccountUUID);
}

// Shared by SuspendUser and ReactivateUser, which differ only in the state and the event's action.
// Setting a state the person already has is not an error: it is saved and logged again.
Answer SetUserState(Call& c, std::string_view state, const char* action) {
  auto person = Colleague(c, c.Param(1));
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  // Nobody suspends or reactivates themselves.
  if ((*person)->UUID == c.me.UUID) return NotPermitted();
  (*person)->State = state;
  if (Status st = SavePerson(c.store, **person); !st) return Internal(st.error());
  // A suspended person's sessions end at once.
  if (state == model::kUserSuspended) {
    // The session rows stay and only the state inside their JSON changes, to the same "ended" that
    // Signout stores. The new user state is saved before this, because Verify turns a person away
    // by that state.
    if (Status st = c.store.Run(
            "UPDATE sessions SET body = json_set(body, '$.state', 'ended') WHERE user_uuid = ?",
            {(*person)->UUID});
        !st) {
      return Internal(st.error());
    }
  }
  // Logged last, so a failed save or session update returns without leaving an event for it.
  if (Status st = LogEvent(c, action, events::kUser, (*person)->UUID); !st) {
    return Internal(st.error());
  }
  return Answer{};
}

// Works in two passes, first loading the people and then saving them, so one unknown uuid answers
// 404 with nobody changed. An empty list succeeds and writes nothing; a uuid listed twice is saved
// and logged twice.
Answer SetTravelMode(Call& c, bool on) {
  auto uuids = ReadBody<model::UUIDs>(c);
  if (!uuids) return BadRequest("the uuids record does not read: " + uuids.error().Message());
  // Every person must be found before anything changes.
  std::vector<Person> people;
  for (const std::string& uuid : uuids->List) {
    auto person = Colleague(c, uuid);
    if (!person) return Internal(person.error());
    if (!*person) return NotFound();
    people.push_back(std::move(**person));
  }
  for (Person& p : people) {
    p.TravelMode = on;
    if (Status st = SavePerson(c.store, p); !st) return Internal(st.error());
    // One event for each listed person, even when the mode was already as asked.
    if (Status st = LogEvent(c, on ? events::kTravelOn : events::kTravelOff, events::kUser, p.UUID);
        !st) {
      return Internal(st.error());
    }
  }
  return Answer{};
}

}  // namespace

Answer ListUsers(Call& c) {
  // Empty filters match everyone; given ones must match exactly.
  auto people = Records<Person>(
      c.store,
      "SELECT body FROM users WHERE account_uuid = ?1 AND (?2 = '' OR json_extract(body, "
      "'$.state') = ?2) AND (?3 = '' OR json_extract(body, '$.type') = ?3) AND "
      "(?4 = '' OR email = ?4) ORDER BY rowid",
      {c.me.AccountUUID, c.Query("state"), c.Query("type"), c.Query("email")});
  if (!people) return Internal(people.error());
  std::vector<model::PartialUser> users;
  for (const Person& p : *people) {
    // The values are matched to PartialUser's fields by position, so their order matters; the
    // fifth is sent empty.
    users.push_back({p.UUID, p.FirstName, p.LastName, p.Email, "", p.State, p.Type});
  }
  return Answer{200, json::Marshal(users)};
}

Answer GetUser(Call& c) {
  auto person = Colleague(c, c.Param(1));
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  model::User u = (*person)->AsUser();
  // Memberships and vault access are looked up only when the request names them. A name that
  // matches neither branch is passed over without an error.
  for (const std::string& attr : c.Attrs()) {
    if (attr == "groups") {
      auto memberships = MembershipsOf(c.store, u.UUID);
      if (!memberships) return Internal(memberships.error());
      u.Memberships = std::move(*memberships);
    } else if (attr == "vault-access") {
      auto access = AccessOf(c.store, "user", u.UUID);
      if (!access) return Internal(access.error());
      u.VaultAccess = std::move(*access);
    }
    // "pubkey": the public key is always sent; "devices" and "activities" are not kept here.
  }
  return Answer{200, json::Marshal(u)};
}

Answer SuspendUser(Call& c) { return SetUserState(c, model::kUserSuspended, events::kSuspend); }

// Sessions ended by the suspension stay ended, so a reactivated person has to sign in again.
Answer ReactivateUser(Call& c) { return SetUserState(c, model::kUserActive, events::kReactivate); }

Answer DeleteUser(Call& c) {
  auto person = Colleague(c, c.Param(1));
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  // Only a suspended person can be removed; suspension ends their sessions first.
  if ((*person)->State != model::kUserSuspended) return ErrorAnswer(409, 0, "Conflict");
  const std::string uuid = (*person)->UUID;
  // A failed Status from the body makes Atomically roll back, so the person is either removed with
  // the event recorded, or left as they were with no event.
  Status done = c.store.Atomically([&]() -> Status {
    // The schema declares no foreign keys, so deleting the user row cascades to nothing: a table
    // loses the person's rows only through a statement in this list. Each statement takes the uuid
    // as its single argument.
    for (const char* sql :
         {"DELETE FROM sessions WHERE user_uuid = ?", "DELETE FROM devices WHERE user_uuid = ?",
          "DELETE FROM keysets WHERE user_uuid = ?",
          "DELETE FROM group_members WHERE user_uuid = ?",
          "DELETE FROM vault_access WHERE accessor_type = 'user' AND accessor_uuid = ?",
          "DELETE FROM users WHERE uuid = ?"}) {
      if (Status st = c.store.Run(sql, {uuid}); !st) return st;
    }
    // The email goes into the event because the user row that held it is gone once this commits.
    auto id = RecordEvent(c.store, {.actor = c.me.UUID,
                                    .action = events::kDelete,
                                    .object_type = events::kUser,
                                    .object_uuid = uuid,
                                    .aux_info = (*person)->Email});
    if (!id) return Fail(id.error());
    return {};
  });
  if (!done) return Internal(done.error());
  return Answer{};
}

// The person is named by the uuid in the body, not by the path. Both names are overwritten with
// what was sent, so an empty one clears the stored name.
Answer ChangePersonName(Call& c) {
  auto in = ReadBody<model::Person>(c);
  if (!in) return BadRequest("the person record does not read: " + in.error().Message());
  auto person = Colleague(c, in->UUID);
  if (!person) return Internal(person.error());
  if (!*person) return NotFound();
  (*person)->FirstName = in->FirstName;
  (*person)->LastName = in->LastName;
  // Goes up on each rename, even when the names sent equal the stored ones.
  ++(*person)->AttrVersion;
  if (Status st = SavePerson(c.store, **person); !st) return Internal(st.error());
  // The event carries the new name as one text: "Ann" and "Lee" become "Ann Lee".
  auto id = RecordEvent(c.store, {.actor = c.me.UUID,
                                  .action = events::kRename,
                                  .object_type = events::kUser,
                                  .object_uuid = in->UUID,
                                  .aux_info = in->FirstName + " " + in->LastName});
  if (!id) return Internal(id.error());
  return Answer{};
}

Answer EnableTravel(Call& c) { return SetTravelMode(c, true); }
Answer DisableTravel(Call& c) { return SetTravelMode(c, false); }

Answer AuditEvents(Call& c) {
  const std::optional<std::int64_t> id = DecimalNumber(c.Param(1));
  if (!id) return BadRequest("the event id is not a number");
  const std::string direction = c.Param(2);
  if (direction != "older" && direction != "newer") {
    return BadRequest("the direction is neither older nor newer");
  }
  // The caller's account is passed along with the event id, and "older" becomes false in the last
  // argument. The page goes out as the body unchanged, without the Marshal step the other listings
  // use.
  auto page = EventPage(c.store, c.me.AccountUUID, *id, direction == "newer");
  if (!page) return Internal(page.error());
  return Answer{200, *page};
}

}  // namespace lmr::devserver
