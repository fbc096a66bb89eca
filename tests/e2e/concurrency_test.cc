// Many lmr processes at once on the same files: each refreshes its session file and sweeps the
// idle ones while the others do the same; sign-ins update the configuration file and first runs
// create the device file side by side. No run may end unclearly, no file may be torn and no
// update may be lost.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "front.h"
#include "harness.h"
#include "service.h"
#include "util/bytes.h"
#include "uuid/uuid.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

TEST(ConcurrencyTest, ParallelRunsRefreshAndSweepOneSessionDirectory) {
  Sandbox sandbox;
  Service service(sandbox);
  ASSERT_TRUE(service.ok()) << service.error();
  // Two live sessions, used side by side.
  const std::vector<std::string> tokens = {service.SignIn("dev"), service.SignIn("dev")};
  for (const auto& t : tokens) ASSERT_FALSE(t.empty());

  const fs::path dir =
      fs::path(sandbox.TmpDir()) / (std::to_string(::getuid()) + ".com.tarnwick.lmr");
  std::vector<fs::path> live;
  for (const auto& e : fs::directory_iterator(dir)) live.push_back(e.path());
  ASSERT_EQ(live.size(), 2u);
  // Idle ones that every run will try to sweep, and one used a minute ago that must stay.
  const std::string body = ReadFileOrEmpty(live[0]);
  auto plant = [&](const std::string& name, const std::string& accessed) {
    auto j = Json::parse(body);
    j["accessed"] = accessed;
    std::ofstream(dir / name) << j.dump();
  };
  for (int i = 0; i < 12; ++i) plant(".idle" + std::to_string(i), "2026-01-01T00:00:00Z");
  plant(".recent", Json::parse(body)["accessed"].get<std::string>());

  constexpr int kRuns = 24;
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> args = i % 2 ? std::vector<std::string>{"list", "vaults"}
                                          : std::vector<std::string>{"get", "account"};
    runs.push_back(std::async(std::launch::async, [&, args, i] {
      return service.Lmr(args, {{"LMR_SESSION_dev", tokens[i % tokens.size()]}});
    }));
  }
  for (auto& f : runs) {
    RunResult r = f.get();
    if (r.status == 0) {
      EXPECT_THAT(r.out, MatchesRegex("[\\[{].*[]}]\n"));
      EXPECT_EQ(r.err, "");
    } else {
      // A clear failure: one error line, nothing on standard output, no signal.
      EXPECT_LT(r.status, 128) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, MatchesRegex(std::string(kErrorLine) + ".+\n"));
    }
    // The live sessions were refreshed by each run before any sweep, so every run succeeds.
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // The idle files are gone; every survivor is whole; no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename());
    auto j = Json::parse(ReadFileOrEmpty(e.path()));
    EXPECT_TRUE(j.is_object() && j.contains("data") && j.contains("accessed")) << e.path();
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {".recent", live[0].filename(), live[1].filename()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  for (const auto& t : tokens) {
    EXPECT_EQ(service.Lmr({"get", "account"}, {{"LMR_SESSION_dev", t}}).status, 0);
  }
}

// Lets callers through two at a time: the first waits for the second, then both go on together.
class Pairs {
 public:
  void Arrive() {
    std::unique_lock lock(mu_);
    const long pair = pair_;
    if (++waiting_ == 2) {
      waiting_ = 0;
      ++pair_;
      cv_.notify_all();
      return;
    }
    // A partner that never comes fails its test elsewhere; this one goes on alone.
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return pair_ != pair; })) --waiting_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  long pair_ = 0;
};

fs::path ConfigDir(const Sandbox& sandbox) { return fs::path(sandbox.ConfigHome()) / ".lmr"; }

// Two people sign in at the same moment, through a front that holds the last answer of each
// sign-in (the key sets) until both have theirs and then gives both at once, so that the two
// configuration updates meet. Every round, both accounts are remembered; afterwards each signs in
// again by its shorthand alone.
TEST(ConcurrencyTest, TwoSigninsAtOnceRememberBothAccounts) {
  Sandbox sandbox;
  Service service(sandbox);
  ASSERT_TRUE(service.ok()) << service.error();
  const Service::Person jo{service.Email(), service.SecretKey(), service.UserUUID()};
  const Service::Person sam = service.AddPerson("sam.roe@example.com", "Sam Roe");
  ASSERT_FALSE(sam.uuid.empty());
  Pairs pairs;  // before the front, whose handlers use it
  Front front(service.Port());
  front.Spoil("/api/v1/account/keysets", [&](const httplib::Request& req, httplib::Response& res) {
    front.PassOn(req, res);
    pairs.Arrive();
  });
  front.Start();

  auto signin = [&](const Service::Person& person, const std::string& shorthand) {
    return std::async(std::launch::async, [&service, &front, person, shorthand] {
      return service.Lmr({"signin", front.Base(), person.email, person.secret_key, "--output=raw",
                          "--shorthand=" + shorthand},
                         {}, service.Password() + "\n");
    });
  };
  // Fresh shorthands each round: both are new entries, added by two updates at once.
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string a = "jo" + std::to_string(round), b = "sam" + std::to_string(round);
    auto first = signin(jo, a);
    auto second = signin(sam, b);
    for (RunResult r : {first.get(), second.get()}) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
    }
    Json config = Json::parse(ReadFileOrEmpty(ConfigDir(sandbox) / "config"));
    ASSERT_TRUE(config.is_object()) << "the configuration file is whole";
    std::set<std::string> remembered;
    for (const auto& account : config["accounts"]) {
      remembered.insert(account.value("shorthand", ""));
    }
    ASSERT_EQ(remembered.size(), 2u * (round + 1)) << config.dump();
    EXPECT_TRUE(remembered.contains(a) && remembered.contains(b)) << config.dump();
    EXPECT_THAT(config.value("latest_signin", ""), ::testing::AnyOf(a, b));
  }

  front.Spoil("/api/v1/account/keysets", nullptr);
  const std::string last = std::to_string(kRounds - 1);
  for (const std::string& shorthand : {"jo" + last, "sam" + last}) {
    RunResult again =
        service.Lmr({"signin", shorthand, "--output=raw"}, {}, service.Password() + "\n");
    EXPECT_EQ(again.status, 0) << shorthand << ": " << again.err;
    EXPECT_THAT(again.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
  }
}

// First runs started together, with no device file yet, agree on one device: every request of
// every run names the UUID the device file ends up holding.
TEST(ConcurrencyTest, FirstRunsAtOnceAgreeOnOneDevice) {
  Sandbox sandbox;
  Service service(sandbox);
  ASSERT_TRUE(service.ok()) << service.error();
  const fs::path device_file = ConfigDir(sandbox) / ".device";
  const std::string lookup = "GET /api/v2/auth/" + service.Email() + "/";
  constexpr int kRounds = 8, kRuns = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(device_file);
    service.Admin("DELETE", "log");
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(std::async(std::launch::async, [&service, i] {
        return service.Lmr({"signin", service.Address(), service.Email(), service.SecretKey(),
                            "--output=raw", "--shorthand=dev" + std::to_string(i)},
                           {}, service.Password() + "\n");
      }));
    }
    for (auto& f : runs) {
      RunResult r = f.get();
      EXPECT_EQ(r.status, 0) << r.err;
    }
    const std::string bytes = ReadFileOrEmpty(device_file);
    ASSERT_EQ(bytes.size(), 16u);
    const Bytes raw = ToBytes(bytes);
    const std::string device = uuid::NewFromBytes(raw.data(), raw.size()).Short();
    std::set<std::string> named;
    for (const std::string& path : service.RequestPaths()) {
      if (!path.starts_with(lookup)) continue;
      // .../<Secret Key format>/<account id>/<device>[/<user>]
      std::vector<std::string> parts;
      for (std::size_t at = lookup.size(), slash; at <= path.size(); at = slash + 1) {
        slash = std::min(path.find('/', at), path.size());
        parts.push_back(path.substr(at, slash - at));
      }
      ASSERT_GE(parts.size(), 3u) << path;
      named.insert(parts[2]);
    }
    EXPECT_EQ(named, std::set<std::string>{device});
  }
}

// While another process holds the configuration's lock, a sign-in waits for it five seconds and
// then fails with one error line naming the lock file, having written nothing; a command that
// only reads goes on at once meanwhile.
TEST(ConcurrencyTest, AHeldLockFailsTheSigninAfterItsWaitAndHoldsUpNoReader) {
  Sandbox sandbox;
  Service service(sandbox);
  ASSERT_TRUE(service.ok()) << service.error();
  const std::string token = service.SignIn("dev");
  ASSERT_FALSE(token.empty());
  const fs::path dir = ConfigDir(sandbox);
  const std::string config_before = ReadFileOrEmpty(dir / "config");
  int held = ::open((dir / "config.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0) << "the first sign-in made the lock file";
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto signin = std::async(std::launch::async, [&] {
    return service.Lmr({"signin", "dev", "--output=raw"}, {}, service.Password() + "\n");
  });
  // Started once the sign-in waits, so that neither run holds the other's output pipes open.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto reader_start = Clock::now();
  RunResult reader = service.Lmr({"get", "account"}, {{"LMR_SESSION_dev", token}});
  const auto reader_took = Clock::now() - reader_start;
  EXPECT_EQ(reader.status, 0) << reader.err;
  EXPECT_LT(reader_took, std::chrono::seconds(3));
  EXPECT_EQ(signin.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the sign-in waits meanwhile";
  RunResult r = signin.get();
  const auto signin_took = Clock::now() - start;
  ::close(held);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, MatchesRegex(std::string(kErrorLine) + "[^\n]+\n"));
  EXPECT_THAT(r.err, ::testing::EndsWith("(ERROR) cannot update the configuration file " +
                                         dir.string() + "/config: lock " + dir.string() +
                                         "/config.lock: held by another process for more than 5 "
                                         "seconds\n"));
  EXPECT_GE(signin_took, std::chrono::seconds(5));
  EXPECT_EQ(ReadFileOrEmpty(dir / "config"), config_before);
  // Released, the same sign-in goes through.
  RunResult released =
      service.Lmr({"signin", "dev", "--output=raw"}, {}, service.Password() + "\n");
  EXPECT_EQ(released.status, 0) << released.err;
}

}  // namespace
}  // namespace lmr::e2e
