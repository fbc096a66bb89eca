/*
 * Keeps each person's devices, keyed by user and device uuid together. SaveDevice and
 * SetDeviceState share one upsert, PutDevice, while ReauthorizeDevice only updates a row that
 * exists.
 */
#include "db/devices.h"

#include "ids.h"

namespace lmr::devserver::db {

Result<std::optional<std::string>> DeviceState(Store& store, const std::string& user_uuid,
                                               const std::string& device_uuid) {
  return store.QueryText("SELECT state FROM devices WHERE user_uuid = ? AND uuid = ?",
                         {user_uuid, device_uuid});
}

namespace {

// Adds the device or changes it in place. Without a body, a known device keeps its own and a
// new one gets an empty record.
Status PutDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                 const std::string& state, const std::optional<std::string>& body) {
  // A missing body is bound as null in ?4. The insert turns it into '{}', so excluded.body could
  // not show that it was missing; the update therefore tests ?4 itself and keeps the stored body
  // when it is null.
  return store.Exec(
      "INSERT INTO devices (user_uuid, uuid, state, body, updated_at) "
      "VALUES (?1, ?2, ?3, COALESCE(?4, '{}'), ?5) ON CONFLICT (user_uuid, uuid) DO UPDATE SET "
      "state = excluded.state, body = COALESCE(?4, body), updated_at = excluded.updated_at",
      {user_uuid, device_uuid, state, detail::ColumnValue(body), NowText()});
}

}  // namespace

Status SaveDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                  const std::string& body) {
  return PutDevice(store, user_uuid, device_uuid, "active", body);
}

Result<std::int64_t> ReauthorizeDevice(Store& store, const std::string& user_uuid,
                                       const std::string& device_uuid) {
  // A plain update: an unknown device gives 0 and is not registered.
  return store.ExecChanges(
      "UPDATE devices SET state = 'active', updated_at = ? WHERE user_uuid = ? AND uuid = ?",
      {NowText(), user_uuid, device_uuid});
}

Status SetDeviceState(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                      const std::string& state) {
  // Passing no body changes the state without losing the device's record.
  return PutDevice(store, user_uuid, device_uuid, state, std::nullopt);
}

Status DeleteDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid) {
  // Removes the row, so DeviceState then answers none; a device set to "deleted" keeps its row.
  return store.Exec("DELETE FROM devices WHERE user_uuid = ? AND uuid = ?",
                    {user_uuid, device_uuid});
}

}  // namespace lmr::devserver::db
