#include "db/devices.h"

#include "ids.h"

namespace lmr::devserver::db {

Result<std::optional<std::string>> DeviceState(Store& store, const std::string& user_uuid,
                                               const std::string& device_uuid) {
  return store.QueryText("SELECT state FROM devices WHERE user_uuid = ? AND uuid = ?",
                         {user_uuid, device_uuid});
}

Status SaveDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                  const std::string& body) {
  return store.Exec(
      "INSERT INTO devices (user_uuid, uuid, state, body, updated_at) VALUES (?, ?, 'active', ?, "
      "?) ON CONFLICT (user_uuid, uuid) DO UPDATE SET state = 'active', body = excluded.body, "
      "updated_at = excluded.updated_at",
      {user_uuid, device_uuid, body, NowText()});
}

Result<std::int64_t> ReauthorizeDevice(Store& store, const std::string& user_uuid,
                                       const std::string& device_uuid) {
  return store.ExecChanges(
      "UPDATE devices SET state = 'active', updated_at = ? WHERE user_uuid = ? AND uuid = ?",
      {NowText(), user_uuid, device_uuid});
}

Status SetDeviceState(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                      const std::string& state) {
  return store.Exec(
      "INSERT INTO devices (user_uuid, uuid, state, body, updated_at) VALUES (?, ?, ?, '{}', ?) "
      "ON CONFLICT (user_uuid, uuid) DO UPDATE SET state = excluded.state, updated_at = "
      "excluded.updated_at",
      {user_uuid, device_uuid, state, NowText()});
}

Status DeleteDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid) {
  return store.Exec("DELETE FROM devices WHERE user_uuid = ? AND uuid = ?",
                    {user_uuid, device_uuid});
}

}  // namespace lmr::devserver::db
