// This machine as the service sees it: a stable device UUID and a description of the client
// and the operating system. Sent at sign-in; two of its values go into every request's headers.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "platform/platform.h"
#include "util/error.h"
#include "uuid/uuid.h"

namespace lmr::device {

inline constexpr std::string_view kClientName = "Lumora CLI";
// The build number: the client version the service and the update check see.
inline constexpr std::string_view kClientVersion = "055001";

struct Device {
  std::string UUID;  // short form
  std::string ClientName;
  std::string ClientVersion;
  std::string Name;   // host name
  std::string Model;  // the build's architecture
  std::string OsName;
  std::string OsVersion;
  std::string UserAgent;

  // "<client name>/<client version>", sent as the client header.
  std::string Descriptor() const { return ClientName + "/" + ClientVersion; }

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &Device::UUID), json::Field("clientName", &Device::ClientName),
        json::Field("clientVersion", &Device::ClientVersion), json::Field("name", &Device::Name),
        json::Field("model", &Device::Model), json::Field("osName", &Device::OsName),
        json::Field("osVersion", &Device::OsVersion),
        json::Field("userAgent", &Device::UserAgent, json::kOmitEmpty));
  }
};

// This machine's device record, from the device file in the configuration directory (created on
// first use). Fails when the device file can be neither read nor created.
Result<Device> LoadDevice();

// ---- the pieces LoadDevice is made of ----

// The device file's name in the configuration directory.
inline constexpr std::string_view kDeviceFileName = ".device";
// The device UUID kept in the device file of `dir`: its first 16 bytes (a shorter file fills
// the leading bytes). A file that cannot be read is replaced by a new random UUID, written
// owner-only under the configuration directory's lock, so that runs started together agree.
Result<uuid::UUID> ReadOrCreateDeviceUUID(const platform::Dir& dir);
// The record for this machine and build with the given device UUID.
Device MakeDevice(const uuid::UUID& id);
// At most 16 characters: a longer version is cut to 16, then, when the cut text holds a ".",
// to what comes before its last ".".
std::string ShortenOsVersion(std::string_view version);

}  // namespace lmr::device

LMR_JSON_CODEC(lmr::device::Device);
