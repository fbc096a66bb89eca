// Many lmr processes at once on one session directory: each refreshes its session file and
// sweeps the idle ones while the others do the same. No run may end unclearly and no surviving
// session file may be torn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "harness.h"
#include "service.h"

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

}  // namespace
}  // namespace lmr::e2e
