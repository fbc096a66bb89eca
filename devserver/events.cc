/*
 * Stores events and writes them out as JSON. LogEvent takes the actor from the call's session and
 * passes the event to RecordEvent, which settles its time and inserts it; EventPage reads rows
 * back and builds the array text by hand.
 */
#include "events.h"

#include "db/events.h"
#include "json/json.h"
#include "service.h"

namespace lmr::devserver {

Result<std::int64_t> RecordEvent(Store& store, const Event& event) {
  // A time given by the caller is kept; an empty one becomes the current time.
  auto id = db::InsertEvent(store, {.time = event.time.empty() ? NowText() : event.time,
                                    .actor_uuid = event.actor,
                                    .action = std::string(event.action),
                                    .object_type = std::string(event.object_type),
                                    .object_uuid = event.object_uuid,
                                    .aux_info = event.aux_info,
                                    .aux_uuid = event.aux_uuid});
  if (!id) return Fail(id.error());
  // An id of 0 means no row was made for this actor; it becomes an error here, so callers never
  // receive 0 as an id.
  if (*id == 0) return Fail("no person " + event.actor + " to record an event for");
  return *id;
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
  auto rows = db::EventsOf(store, account, id, newer, kEventPage);
  if (!rows) return Fail(rows.error());
  std::string out = "[";
  for (const db::EventRow& e : *rows) {
    // Before the first event the text is just "[", of length 1, so no comma is added; with no rows
    // the result is "[]".
    if (out.size() > 1) out += ",";
    // Keys in the record's order; the optional ones are left out when empty.
    out += "{\"eid\":" + std::to_string(e.eid);
    for (const auto& [key, value, optional] :
         {std::tuple{"time", &e.time, false}, {"actorUuid", &e.actor_uuid, false},
          {"action", &e.action, false}, {"objectType", &e.object_type, true},
          {"objectUuid", &e.object_uuid, true}, {"auxInfo", &e.aux_info, true},
          {"auxUUID", &e.aux_uuid, true}}) {
      // The time, actor and action are written even when empty; an event without object or aux
      // values ends after "action".
      if (optional && value->empty()) continue;
      out += ",\"" + std::string(key) + "\":";
      json::AppendQuoted(out, *value);
    }
    out += "}";
  }
  return out + "]";
}

}  // namespace lmr::devserver
