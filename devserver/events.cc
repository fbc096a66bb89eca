/*
 * Stores audit events as JSON, one row each in the events table, and reads them back a page at a
 * time. An event's id lives only in the row's eid column: RecordEvent leaves it unset in the
 * record it writes, and EventPage fills it in on reading. LogEvent goes through RecordEvent,
 * taking actor and store from the call.
 */
#include "events.h"

#include <charconv>
#include <vector>

#include "json/json.h"
#include "records.h"
#include "server/model/vaultaccess.h"
#include "service.h"

namespace lmr::devserver {

Result<std::int64_t> RecordEvent(Store& store, const Event& event) {
  auto account = store.QueryText("SELECT account_uuid FROM users WHERE uuid = ?", {event.actor});
  if (!account) return Fail(account.error());
  if (!*account) return Fail("no person " + event.actor + " to record an event for");
  model::AuditEvent e;
  e.Time = event.time.IsZero() ? UtcNow() : event.time;
  e.ActorUUID = event.actor;
  e.Action = event.action;
  e.ObjectType = event.object_type;
  e.ObjectUUID = event.object_uuid;
  e.AuxInfo = event.aux_info;
  e.AuxUUID = event.aux_uuid;
  if (Status st = store.Run("INSERT INTO events (account_uuid, body) VALUES (?, ?)",
                            {**account, json::Marshal(e)});
      !st) {
    return Fail(st.error());
  }
  // Asked for right after the insert, since another insert on the same connection would change the
  // answer.
  return store.QueryInt("SELECT last_insert_rowid()");
}

Status LogEvent(const Call& call, const char* action, const char* object_type,
                std::string object_uuid, std::string aux_uuid) {
  auto id = RecordEvent(call.store, {.actor = call.me.UUID,
                                     .action = action,
                                     .object_type = object_type,
                                     .object_uuid = std::move(object_uuid),
                                     .aux_uuid = std::move(aux_uuid)});
  if (!id) return Fail(id.error());
  return {};
}

Result<std::string> EventPage(Store& store, const std::string& account, std::int64_t id,
                              bool newer) {
  // Numbered parameters let the three queries share one set of bindings, though the first ignores
  // ?2. With id 250 and no gaps in the eids, older gives 249 down to 150 and newer 251 up to 350.
  const char* sql =
      id == 0 ? "SELECT eid, body FROM events WHERE account_uuid = ?1 ORDER BY eid DESC LIMIT ?3"
      : newer ? "SELECT eid, body FROM events WHERE account_uuid = ?1 AND eid > ?2 "
                "ORDER BY eid ASC LIMIT ?3"
              : "SELECT eid, body FROM events WHERE account_uuid = ?1 AND eid < ?2 "
                "ORDER BY eid DESC LIMIT ?3";
  auto rows = store.Query(sql, {account, id, kEventPage});
  if (!rows) return Fail(rows.error());
  std::vector<model::AuditEvent> page;
  for (const Row& r : *rows) {
    auto event = json::Unmarshal<model::AuditEvent>(r[1]);
    // One unreadable row fails the whole page, so no event is dropped silently.
    if (!event) return Fail("a stored event does not read: " + event.error().Message());
    std::from_chars(r[0].data(), r[0].data() + r[0].size(), event->ID);
    page.push_back(std::move(*event));
  }
  return json::Marshal(page);
}

}  // namespace lmr::devserver
