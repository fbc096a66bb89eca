#include "events.h"

#include "json/json.h"
#include "service.h"

namespace lmr::devserver {

Result<std::int64_t> RecordEvent(Store& store, const Event& event) {
  std::string when = event.time.empty() ? NowText() : event.time;
  if (Status st = store.Exec(
          "INSERT INTO events (account_uuid, time, actor_uuid, action, object_type, object_uuid, "
          "aux_info, aux_uuid) SELECT account_uuid, ?, uuid, ?, ?, ?, ?, ? FROM users "
          "WHERE uuid = ?",
          {when, std::string(event.action), std::string(event.object_type), event.object_uuid,
           event.aux_info, event.aux_uuid, event.actor});
      !st) {
    return Fail(st.error());
  }
  if (store.Changes() != 1) return Fail("no person " + event.actor + " to record an event for");
  auto id = store.QueryOne("SELECT last_insert_rowid()");
  if (!id) return Fail(id.error());
  return *id ? (*id)->Int(0) : 0;
}

Status LogEvent(Store& store, const Call& call, std::string_view action,
                std::string_view object_type, std::string object_uuid, std::string aux_uuid) {
  if (!call.session) return Fail("no person to record an event for");
  auto id = RecordEvent(store, {.actor = call.session->user_uuid,
                                .action = action,
                                .object_type = object_type,
                                .object_uuid = std::move(object_uuid),
                                .aux_uuid = std::move(aux_uuid)});
  if (!id) return Fail(id.error());
  return {};
}

Result<std::string> EventPage(Store& store, const std::string& account, std::int64_t id,
                              bool newer) {
  constexpr const char* kColumns =
      "SELECT eid, time, actor_uuid, action, object_type, object_uuid, aux_info, aux_uuid "
      "FROM events WHERE account_uuid = ?1 ";
  std::string sql = kColumns;
  if (id == 0) {
    sql += "ORDER BY eid DESC LIMIT ?3";
  } else if (newer) {
    sql += "AND eid > ?2 ORDER BY eid ASC LIMIT ?3";
  } else {
    sql += "AND eid < ?2 ORDER BY eid DESC LIMIT ?3";
  }
  auto rows = store.Query(sql.c_str(), {account, id, kEventPage});
  if (!rows) return Fail(rows.error());
  static constexpr const char* kKeys[] = {"time",       "actorUuid", "action", "objectType",
                                          "objectUuid", "auxInfo",   "auxUUID"};
  std::string out = "[";
  for (std::size_t n = 0; n < rows->size(); ++n) {
    const Row& r = (*rows)[n];
    if (n > 0) out += ",";
    // Keys in the record's order; the optional ones are left out when empty.
    out += "{\"eid\":" + std::to_string(r.Int(0));
    for (std::size_t i = 0; i < 7; ++i) {
      std::string value = r.Text(i + 1);
      if (i >= 3 && value.empty()) continue;
      out += ",\"" + std::string(kKeys[i]) + "\":";
      json::AppendQuoted(out, value);
    }
    out += "}";
  }
  return out + "]";
}

}  // namespace lmr::devserver
