// lmr killed with SIGKILL in the middle of its work, as a crash, an out-of-memory kill or a
// closed terminal's group kill would end it: the next run finds every file whole and no
// temporary file left behind, and nothing lmr did not make is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// The name an atomic write gives its temporary file: "<name>.tmp-" and six letters or digits.
bool IsTemporaryName(const std::string& name) {
  static const std::regex kTemporary(".+\\.tmp-[A-Za-z0-9]{6}");
  return std::regex_match(name, kTemporary);
}

// Moves the time of last change of everything in `dir` `seconds` back.
void Age(const fs::path& dir, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << e.path();
  }
}

// Tells when a name appears in any of the directories watched.
class NewNames {
 public:
  explicit NewNames(const std::vector<fs::path>& dirs)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& dir : dirs) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~NewNames() { ::close(fd_); }
  NewNames(const NewNames&) = delete;
  NewNames& operator=(const NewNames&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Forgets the names seen so far.
  void Clear() {
    char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
  }
  // Waits for a new name, at most `limit`; false when none came.
  bool Wait(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }

 private:
  int fd_;
};

TEST(KilledTest, ASigninKilledAtRandomMomentsLeavesNothingBehindAfterTheNextRun) {
  Sandbox sandbox;
  Service service(sandbox);
  ASSERT_TRUE(service.ok()) << service.error();
  const std::string token = service.SignIn("dev");
  ASSERT_FALSE(token.empty());
  const fs::path config_dir = fs::path(sandbox.ConfigHome()) / ".lmr";
  const fs::path session_dir =
      fs::path(sandbox.TmpDir()) / (std::to_string(::getuid()) + ".com.tarnwick.lmr");

  // Files of someone else's making, with names close to lmr's temporary ones, stay as they are.
  const std::map<std::string, std::string> foreign = {
      {"notes.txt", "mine"},
      {"config.tmp-abc", "mine too"},
      {"config.tmp-abcdef.bak", "and mine"},
  };
  for (const fs::path& dir : {config_dir, session_dir}) {
    for (const auto& [name, text] : foreign) std::ofstream(dir / name) << text;
  }

  // How long a whole sign-in takes here. Half the kills fall anywhere in it, or just past it;
  // the others the moment a name of the sign-in's appears in either folder: a named temporary
  // file in the middle of its writing, an unnamed one between its link and its rename.
  const std::string password = service.Password() + "\n";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(service.Lmr({"signin", "dev", "--output=raw"}, {}, password).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;

  NewNames new_names({config_dir, session_dir});
  ASSERT_TRUE(new_names.ok());
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole * 11 / 10).count());
  constexpr int kKills = 12;
  int killed = 0;
  for (int i = 0; i < kKills; ++i) {
    // Every other one is a first run, which also creates the device file.
    if (i % 2 == 0) fs::remove(config_dir / ".device");
    new_names.Clear();
    auto run = Process::Start(LMR_BINARY, {"signin", "dev", "--output=raw"}, sandbox.BaseEnv(), "",
                              password);
    ASSERT_TRUE(run);
    if (i % 4 < 2) {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    } else {
      (void)new_names.Wait(std::chrono::milliseconds(5000));
    }
    const int status = run->Stop(SIGKILL);
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    killed += status != 0;
  }
  EXPECT_GT(killed, 0) << "every run ended before its kill";

  // The next run comes a while later: a temporary file younger than a minute may belong to a
  // write still under way and is left to a later run.
  for (const fs::path& dir : {config_dir, session_dir}) Age(dir, 120);
  RunResult next = service.Lmr({"get", "account"}, {{"LMR_SESSION_dev", token}});
  EXPECT_EQ(next.status, 0) << next.err;

  for (const fs::path& dir : {config_dir, session_dir}) {
    SCOPED_TRACE(dir.string());
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename();
      EXPECT_FALSE(IsTemporaryName(name)) << name << " is left behind";
      if (foreign.contains(name)) {
        EXPECT_EQ(ReadFileOrEmpty(e.path()), foreign.at(name));
      } else if (name == "config") {
        auto config = Json::parse(ReadFileOrEmpty(e.path()));
        EXPECT_EQ(config.value("latest_signin", ""), "dev") << config.dump();
      } else if (name == ".device") {
        EXPECT_EQ(fs::file_size(e.path()), 16u);
      } else if (name == "config.lock") {
        EXPECT_EQ(fs::file_size(e.path()), 0u);
      } else {
        auto session = Json::parse(ReadFileOrEmpty(e.path()));
        EXPECT_TRUE(session.is_object() && session.contains("data") && session.contains("accessed"))
            << name << ": " << session.dump();
      }
    }
    for (const auto& [name, text] : foreign) EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
}

}  // namespace
}  // namespace lmr::e2e
