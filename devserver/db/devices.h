// The devices table: the devices each person signed in from, and whether they may still.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

// "active" or "deleted"; none when the person never registered the device.
Result<std::optional<std::string>> DeviceState(Store& store, const std::string& user_uuid,
                                               const std::string& device_uuid);
// Registers the device with its record, or makes a known one active again with the new record.
Status SaveDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                  const std::string& body);
// Makes a known device active again; answers how many devices changed.
Result<std::int64_t> ReauthorizeDevice(Store& store, const std::string& user_uuid,
                                       const std::string& device_uuid);
// Puts the device in the state, registering it with an empty record when it is not known.
Status SetDeviceState(Store& store, const std::string& user_uuid, const std::string& device_uuid,
                      const std::string& state);
Status DeleteDevice(Store& store, const std::string& user_uuid, const std::string& device_uuid);

}  // namespace lmr::devserver::db
