// A server that answers badly: bodies that are not JSON or not ours, answers cut short or far
// too large, error statuses, redirect loops and slow answers. Whatever comes back, lmr ends
// with one error line and its status (or waits and succeeds), prints nothing half-done, and
// leaves the session and configuration files as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// Fifty MiB in all, streamed by the service.
constexpr std::int64_t kHalfOfFiftyMiB = 25 * 1024 * 1024;

struct Target {
  std::vector<std::string> args;
  std::string path;  // the request whose answer is spoiled
};

struct InjectionCase {
  std::string name;
  Json injection;            // without "path"
  int status;                // 0: the command succeeds as without the injection
  std::string error;         // a regular expression for the text after "(ERROR) "
};

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    token_ = service_->SignIn("dev");
    ASSERT_FALSE(token_.empty());
  }

  std::string SessionDir() const {
    return sandbox_.TmpDir() + "/" + std::to_string(::getuid()) + ".com.tarnwick.lmr";
  }
  std::vector<std::string> SessionFiles() const {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(SessionDir())) files.push_back(e.path());
    return files;
  }
  std::string ConfigText() const {
    return ReadFileOrEmpty(sandbox_.ConfigHome() + "/.lmr/config");
  }
  // The session file without its time of last use, which every resume moves forward.
  Json SealedSession() const {
    auto files = SessionFiles();
    if (files.size() != 1) return nullptr;
    auto j = Json::parse(ReadFileOrEmpty(files[0]));
    if (j.is_object()) j.erase("accessed");
    return j;
  }

  RunResult Lmr(const std::vector<std::string>& args) const {
    return service_->Lmr(args, {{"LMR_SESSION_dev", token_}});
  }

  Sandbox sandbox_;
  std::optional<Service> service_;
  std::string token_;
};

TEST_F(HostileServerTest, EveryBadAnswerEndsInOneErrorLineAndLeavesTheFilesAlone) {
  const std::string port = service_->Port();
  const std::vector<Target> targets = {
      {{"get", "account"}, "/api/v1/account"},
      {{"list", "vaults"}, "/api/v1/vaults"},
  };
  const std::string transfer = R"(Get "http://127\.0\.0\.1:)" + port + R"(/api/v1/[a-z]+.*": )";
  const std::vector<InjectionCase> cases = {
      {"a 200 whose body is not JSON",
       {{"status", 200}, {"body", "<html>hello</html>"}},
       1,
       "invalid JSON at byte 1"},
      {"a 200 whose body is JSON but no payload",
       {{"status", 200}, {"body", R"({"errorCode":0})"}},
       1,
       "Attempting to decrypt message with KID  using KID [a-z0-9]{26}\\. Client used wrong Key\\."},
      {"a payload sealed under another key id",
       {{"status", 200}, {"body", "{}"}, {"seal", "foreign"}},
       1,
       "Attempting to decrypt message with KID [a-z0-9]{26} using KID [a-z0-9]{26}\\. Client "
       "used wrong Key\\."},
      {"a body shorter than its Content-Length",
       {{"status", 200}, {"body", R"({"kid":"x","enc":"A256GCM"})"}, {"cut", "length"}},
       1,
       transfer + "transfer closed with [0-9]+ bytes remaining to read"},
      {"a chunked answer closed halfway",
       {{"status", 200}, {"body", R"({"kid":"x","enc":"A256GCM"})"}, {"cut", "chunked"}},
       1,
       transfer + ".+"},
      {"fifty MiB of JSON-ish garbage",
       {{"status", 200},
        {"parts",
         {{{"text", R"({"kid":[)"}, {"times", 1}},
           {{"text", "1,"}, {"times", kHalfOfFiftyMiB}},
           {{"text", "garbage"}, {"times", 1}}}}},
       1,
       // Twenty-five million numbers: refused before the garbage at the end is reached.
       "json: more than 8388608 values"},
      {"fifty MiB of nested brackets",
       {{"status", 200},
        {"parts",
         {{{"text", "["}, {"times", kHalfOfFiftyMiB}}, {{"text", "]"}, {"times", kHalfOfFiftyMiB}}}}},
       1,
       "invalid JSON at byte 10001: nested too deeply"},
      {"an error record fifty MiB long",
       {{"status", 500},
        {"parts",
         {{{"text", R"({"errorCode":103,"errorMessage":")"}, {"times", 1}},
           {{"text", "x"}, {"times", 2 * kHalfOfFiftyMiB}},
           {{"text", R"("})"}, {"times", 1}}}}},
       500 & 0xff,
       "500: x{1024}\\.\\.\\."},
      {"a 500 with an HTML body",
       {{"status", 500}, {"body", "<html>oops</html>"}},
       500 & 0xff,
       "500: Internal server error\\. Something unexpected happened when attempting to update "
       "the item\\."},
      {"a 503 without a body", {{"status", 503}, {"body", ""}}, 503 & 0xff, "503: "},
      {"a 502 whose message tries to break the line and steer the terminal",
       {{"status", 502}, {"errorCode", 0}, {"errorMessage", "down\n[LOG] fake\x1b[2J"}},
       502 & 0xff,
       R"(502: down\\n\[LOG\] fake\\x1b\[2J)"},
      {"a 429", {{"status", 429}, {"body", "slow down"}}, 429 & 0xff, "429: Too Many Requests"},
      {"a redirect loop",
       {{"status", 302}, {"body", ""}, {"times", 11}},
       1,
       transfer + "stopped after 10 redirects"},
      {"a slow answer", {{"delayMs", 2500}}, 0, ""},
  };

  const std::string config = ConfigText();
  const Json sealed = SealedSession();
  ASSERT_TRUE(sealed.is_object());
  ASSERT_FALSE(config.empty());

  for (const Target& t : targets) {
    const RunResult baseline = Lmr(t.args);
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    ASSERT_FALSE(baseline.out.empty());
    for (const InjectionCase& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(t.args) + ": " + c.name);
      Json inj = c.injection;
      inj["method"] = "GET";
      inj["path"] = t.path;
      if (inj.value("status", 0) == 302) inj["headers"] = {{"Location", t.path}};
      ASSERT_EQ(service_->Admin("POST", "inject", inj).status, 200);

      RunResult r = Lmr(t.args);
      service_->Admin("POST", "inject", {{"times", 0}});

      EXPECT_EQ(r.status, c.status) << r.err.substr(0, 400);
      if (c.status == 0) {
        EXPECT_EQ(r.out, baseline.out);
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, "");
        // One line: the stamp, the level and the error text, ending in the only line break.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 400);
        EXPECT_THAT(r.err, MatchesRegex(kErrorLine + c.error + "\n")) << r.err.substr(0, 400);
      }
      EXPECT_EQ(ConfigText(), config);
      EXPECT_EQ(SealedSession(), sealed);
    }
  }
  // The session still opens and works.
  RunResult after = Lmr({"get", "account"});
  EXPECT_EQ(after.status, 0) << after.err;
}

}  // namespace
}  // namespace lmr::e2e
