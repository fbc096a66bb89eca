// The events table: each account's activity log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct EventRow {
  std::int64_t eid = 0;  // given by the table
  std::string account_uuid = {};
  std::string time = {};
  std::string actor_uuid = {};
  std::string action = {};
  std::string object_type = {};
  std::string object_uuid = {};
  std::string aux_info = {};
  std::string aux_uuid = {};

  static constexpr const char* kTable = "events";
  static constexpr auto Columns() {
    return Fields(Col("eid", &EventRow::eid), Col("account_uuid", &EventRow::account_uuid),
                  Col("time", &EventRow::time), Col("actor_uuid", &EventRow::actor_uuid),
                  Col("action", &EventRow::action), Col("object_type", &EventRow::object_type),
                  Col("object_uuid", &EventRow::object_uuid), Col("aux_info", &EventRow::aux_info),
                  Col("aux_uuid", &EventRow::aux_uuid));
  }
};

// Appends the event to the log of the actor's account (the row's account is not read) and
// answers its id; 0 when the actor is not a person of any account.
Result<std::int64_t> InsertEvent(Store& store, const EventRow& row);

// Up to `limit` events of the account: with id 0 the most recent, newest first; otherwise
// those after `id`, oldest first (`newer`), or before it, newest first.
Result<std::vector<EventRow>> EventsOf(Store& store, const std::string& account_uuid,
                                       std::int64_t id, bool newer, std::int64_t limit);

}  // namespace lmr::devserver::db
