/*
 * Checks the device record and the file that keeps its UUID. The first tests cover version
 * shortening and the fields and JSON of the record; the others use a scratch home to follow the
 * file from creation through reuse, odd lengths, simultaneous first runs and failure. The file
 * tests compare raw bytes, because the file holds the UUID's 16 bytes and not its short text form.
 */
#include "server/device/device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "config/config.h"
#include "platform/platform.h"
#include "testutil/scratch_home.h"

namespace lmr::device {
namespace {

TEST(DeviceOsVersion, ShortenedToSixteenCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"10.0.17134.228", "10.0.17134.228"},
      {"10.0.17134.12345678", "10.0.17134"},         // 19 characters
      {"12345678901234567890", "1234567890123456"},  // 20, no dot
      {"1234567890123456", "1234567890123456"},      // exactly 16
      {"5.15.0-1051-azure", "5.15"},                 // the last dot among the first 16
      {"", ""},
  };
  // For "5.15.0-1051-azure", 17 characters, the cut leaves "5.15.0-1051-azur", whose last dot is
  // the one before the 0, so "5.15" remains. The 14-character version keeps all its dots because
  // nothing is cut.
  for (const auto& c : cases) EXPECT_EQ(ShortenOsVersion(c.in), c.out) << c.in;
}

TEST(DeviceRecord, DescribesThisBuild) {
  // A fixed UUID makes the short form, and with it the JSON below, predictable.
  Bytes raw(16, 0);
  Device d = MakeDevice(uuid::NewFromBytes(raw.data(), raw.size()));
  EXPECT_EQ(d.UUID, "aaaaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(d.Descriptor(), "Lumora CLI/055001");
  EXPECT_EQ(d.UserAgent, "Lumora CLI/055001 (linux)");
  EXPECT_EQ(d.OsName, "Linux");
  EXPECT_EQ(d.Model, platform::Arch());
  EXPECT_EQ(d.Name, platform::HostName().value_or("cli"));
  EXPECT_FALSE(d.OsVersion.empty());
  EXPECT_LE(d.OsVersion.size(), 16u);

  // These three values depend on the machine running the test, so they are replaced before the
  // exact JSON comparison. UserAgent was already built by MakeDevice and does not change with
  // them.
  d.Name = "host";
  d.Model = "amd64";
  d.OsVersion = "6.1.0";
  EXPECT_EQ(json::Marshal(d),
            R"j({"uuid":"aaaaaaaaaaaaaaaaaaaaaaaaaa","clientName":"Lumora CLI",)j"
            R"j("clientVersion":"055001","name":"host","model":"amd64","osName":"Linux",)j"
            R"j("osVersion":"6.1.0","userAgent":"Lumora CLI/055001 (linux)"})j");
  // Only userAgent is declared to be omitted when empty, so the key itself must disappear.
  d.UserAgent.clear();
  EXPECT_EQ(json::Marshal(d).find("userAgent"), std::string::npos);
}

TEST(DeviceFile, CreatedOnceThenReused) {
  testutil::ScratchHome home;
  const std::string path = config::ConfigDir() + "/.device";
  auto dir = config::OpenConfigDir();
  ASSERT_TRUE(dir);
  auto first = ReadOrCreateDeviceUUID(*dir);
  ASSERT_TRUE(first);
  auto data = platform::ReadFile(path);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 16u);
  EXPECT_EQ(ToBytes(*data), first->ToBytes());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits alone, without the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = ReadOrCreateDeviceUUID(*dir);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);

  // The record sent to the service carries the file's UUID in short form.
  EXPECT_EQ(MakeDevice(*second).UUID, first->Short());
}

TEST(DeviceFile, ShortAndLongFiles) {
  testutil::ScratchHome home;
  const std::string path = home.Dir() + "/.device";
  auto dir = platform::Dir::OpenPrivate(home.Dir());
  ASSERT_TRUE(dir);
  ASSERT_TRUE(platform::WriteFileAtomic(path, "\x01\x02"));
  auto id = ReadOrCreateDeviceUUID(*dir);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ToBytes(), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(platform::ReadFile(path).value(), "\x01\x02");  // read, never rewritten

  // Of the 20 bytes only the first 16 count, and the extra four are ignored without an error.
  ASSERT_TRUE(platform::WriteFileAtomic(path, std::string(20, '\x07')));
  id = ReadOrCreateDeviceUUID(*dir);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ToBytes(), Bytes(16, 7));
}

// First runs started together, each with its own lock handle as processes have, agree on one
// device UUID: the one in the file.
TEST(DeviceFile, FirstRunsAtOnceAgreeOnOneUUID) {
  testutil::ScratchHome home;
  auto dir = config::OpenConfigDir();
  ASSERT_TRUE(dir);
  constexpr int kRuns = 6;
  // The outcome of a race depends on timing, so it is tried ten times, and removing the file makes
  // each round a first run again.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(config::ConfigDir() + "/.device");
    std::atomic<int> waiting = kRuns;
    std::vector<std::future<Result<uuid::UUID>>> runs;
    for (int i = 0; i < kRuns; ++i) {
      // The async policy is required: a deferred task would start only at get() and then wait
      // forever for runs that have not begun.
      runs.push_back(std::async(std::launch::async, [&] {
        auto own = config::OpenConfigDir();
        // The count drops even when opening failed, since otherwise the other runs would spin
        // without end. The error is returned after the wait.
        --waiting;
        while (waiting > 0) std::this_thread::yield();
        return own ? ReadOrCreateDeviceUUID(*own)
                   : Result<uuid::UUID>(std::unexpected(own.error()));
      }));
    }
    std::vector<Result<uuid::UUID>> ids;
    // Collecting every result first means that no run is still at work when the file is read.
    for (auto& f : runs) ids.push_back(f.get());
    auto file = platform::ReadFile(config::ConfigDir() + "/.device");
    ASSERT_TRUE(file);
    for (const auto& id : ids) {
      ASSERT_TRUE(id) << id.error().Message();
      ASSERT_EQ(id->ToBytes(), ToBytes(*file));
    }
  }
}

TEST(DeviceFile, NeitherReadableNorWritableIsAnError) {
  testutil::ScratchHome home;
  // A directory removed after it was opened: the file can be neither read nor created.
  auto dir = platform::Dir::OpenPrivate(home.Dir() + "/gone");
  ASSERT_TRUE(dir);
  std::filesystem::remove(home.Dir() + "/gone");
  auto id = ReadOrCreateDeviceUUID(*dir);
  ASSERT_FALSE(id);
  // ReadOrCreateDeviceUUID uses this phrase both when locking fails and when writing fails, so the
  // check holds whichever step gives up first.
  EXPECT_NE(id.error().Text().find("device identity file"), std::string::npos) << id.error().Text();
}

}  // namespace
}  // namespace lmr::device
