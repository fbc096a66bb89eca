/*
 * Reads, upserts and deletes named values in the settings table, with one statement per call.
 * Setting a name that is already there overwrites its value instead of failing.
 */
#include "db/settings.h"

namespace lmr::devserver::db {

Result<std::optional<std::string>> Setting(Store& store, const std::string& name) {
  return store.QueryText("SELECT value FROM settings WHERE name = ?", {name});
}

Status SetSetting(Store& store, const std::string& name, const std::string& value) {
  return store.Exec(
      "INSERT INTO settings (name, value) VALUES (?, ?) "
      "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
      {name, value});
}

Status DeleteSetting(Store& store, const std::string& name) {
  return store.Exec("DELETE FROM settings WHERE name = ?", {name});
}

}  // namespace lmr::devserver::db
