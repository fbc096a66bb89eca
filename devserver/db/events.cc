/*
 * Appends to the activity log and reads it back in pages ordered by event id.
 */
#include "db/events.h"

namespace lmr::devserver::db {

Result<std::int64_t> InsertEvent(Store& store, const EventRow& row) {
  // Selecting from users supplies the actor's account in the same statement, and an unknown actor
  // selects no row, so nothing is inserted.
  auto added = store.ExecChanges(
      "INSERT INTO events (account_uuid, time, actor_uuid, action, object_type, object_uuid, "
      "aux_info, aux_uuid) SELECT account_uuid, ?, uuid, ?, ?, ?, ?, ? FROM users "
      "WHERE uuid = ?",
      {row.time, row.action, row.object_type, row.object_uuid, row.aux_info, row.aux_uuid,
       row.actor_uuid});
  if (!added) return Fail(added.error());
  if (*added != 1) return 0;
  // This must directly follow the insert, since another insert on the connection would change the
  // answer.
  return store.QueryInt("SELECT last_insert_rowid()");
}

Result<std::vector<EventRow>> EventsOf(Store& store, const std::string& account_uuid,
                                       std::int64_t id, bool newer, std::int64_t limit) {
  // With events 1 to 9, id 5 and limit 2, newer gives 6, 7 and older gives 4, 3.
  const char* order = id == 0  ? "WHERE account_uuid = ?1 ORDER BY eid DESC LIMIT ?3"
                      : newer ? "WHERE account_uuid = ?1 AND eid > ?2 ORDER BY eid ASC LIMIT ?3"
                              : "WHERE account_uuid = ?1 AND eid < ?2 ORDER BY eid DESC LIMIT ?3";
  return SelectAll<EventRow>(store, order, {account_uuid, id, limit});
}

}  // namespace lmr::devserver::db
