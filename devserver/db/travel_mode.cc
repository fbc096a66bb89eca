/*
 * Travel mode is on while a person has a row here: on inserts it, off deletes it.
 */
#include "db/travel_mode.h"

namespace lmr::devserver::db {

Status SetTravelMode(Store& store, const std::string& user_uuid, bool on) {
  return on ? store.Exec("INSERT OR IGNORE INTO travel_mode (user_uuid) VALUES (?)", {user_uuid})
            : store.Exec("DELETE FROM travel_mode WHERE user_uuid = ?", {user_uuid});
}

}  // namespace lmr::devserver::db
