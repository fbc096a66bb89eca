#include "server/device/device.h"

#include <optional>

#include "config/config.h"
#include "json/codec.h"
#include "platform/platform.h"

namespace lmr::device {

std::string ShortenOsVersion(std::string_view version) {
  if (version.size() <= 16) return std::string(version);
  std::string_view cut = version.substr(0, 16);
  // "5.15.0-1051-azure" is first cut to "5.15.0-1051-azur"; its last dot is at index 4, which
  // leaves "5.15".
  if (std::size_t dot = cut.rfind('.'); dot != std::string_view::npos) cut = cut.substr(0, dot);
  return std::string(cut);
}

namespace {
std::optional<uuid::UUID> ReadDeviceUUID(const platform::Dir& dir) {
  auto data = dir.ReadFile(kDeviceFileName);
  if (!data) return std::nullopt;
  return uuid::NewFromBytes(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
}
}  // namespace

Result<uuid::UUID> ReadOrCreateDeviceUUID(const platform::Dir& dir) {
  if (auto id = ReadDeviceUUID(dir)) return *id;
  // A first run. Another one may be creating the file this moment: under the lock, the one
  // that comes second reads what the first wrote instead of replacing it with a UUID of its
  // own, which the service would then see as a second device.
  auto lock = config::LockConfigDir(dir);
  if (!lock) {
    return Fail("cannot read or create the device identity file: " + lock.error().Message());
  }
  if (auto id = ReadDeviceUUID(dir)) return *id;
  auto id = uuid::New();
  if (!id) return id;
  Bytes raw = id->ToBytes();
  auto st = dir.WriteFileAtomic(kDeviceFileName, AsText(raw), 0600);
  if (!st) {
    return Fail("cannot read or create the device identity file: " + st.error().Message());
  }
  return id;
}

Device MakeDevice(const uuid::UUID& id) {
  Device d;
  d.UUID = id.Short();
  d.ClientName = kClientName;
  d.ClientVersion = kClientVersion;
  d.Name = platform::HostName().value_or("cli");
  d.Model = platform::Arch();
  d.OsName = platform::OsName();
  std::string release = platform::KernelRelease().value_or("");
  d.OsVersion = release.empty() ? "0.0.0" : ShortenOsVersion(release);
  d.UserAgent = d.Descriptor() + " (" + platform::OsIdentifier() + ")";
  return d;
}

Result<Device> LoadDevice() {
  auto dir = config::OpenConfigDir();
  if (!dir) return Fail(dir.error());
  auto id = ReadOrCreateDeviceUUID(*dir);
  if (!id) return Fail(id.error());
  return MakeDevice(*id);
}

}  // namespace lmr::device

LMR_JSON_CODEC_DEFINE(lmr::device::Device);
