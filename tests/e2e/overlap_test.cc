// Reads sent several at once: the real lmr binary against an lmr-devserver that holds every
// answer for a while, once with the default number of requests in flight and once with
// LMR_MAX_CONCURRENT_REQUESTS=1. Both runs send the same requests and print the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "harness.h"
#include "service.h"
#include "testutil/regex.h"

namespace lmr::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const Env kOneAtATime = {{"LMR_MAX_CONCURRENT_REQUESTS", "1"}};

// One logged request: what it asked for, its request id and when the service took it up.
struct Logged {
  std::string request;  // "GET /api/v1/vaults"
  long long id = 0;     // the request id of the MAC header
  double at = 0;        // seconds within the minute, from the service's clock
};

// The service's log of everything since it was last emptied, in the order taken up.
std::vector<Logged> ReadLog(const Service& service) {
  std::vector<Logged> out;
  Json log = service.Admin("GET", "log").Json();
  for (const auto& entry : log) {
    Logged l;
    l.request = entry.value("method", "") + " " + entry.value("path", "");
    std::string mac = entry.value("mac", "");  // "v1|<id>"
    if (auto bar = mac.find('|'); bar != std::string::npos) l.id = std::stoll(mac.substr(bar + 1));
    auto m = testutil::RegexSearch(entry.value("at", ""), R"(T\d\d:(\d\d):(\d\d(?:\.\d+)?))");
    if (!m.empty()) l.at = std::stoi(m[1]) * 60 + std::stod(m[2]);
    out.push_back(l);
  }
  return out;
}

// The requests in the order their ids say they were sent.
std::vector<std::string> InSendingOrder(std::vector<Logged> log) {
  std::stable_sort(log.begin(), log.end(),
                   [](const Logged& a, const Logged& b) { return a.id < b.id; });
  std::vector<std::string> out;
  for (const Logged& l : log) out.push_back(l.request);
  return out;
}

std::vector<std::string> InLogOrder(const std::vector<Logged>& log) {
  std::vector<std::string> out;
  for (const Logged& l : log) out.push_back(l.request);
  return out;
}

// Standard error without the time stamps of its log lines.
std::string Untimed(const std::string& err) {
  return testutil::RegexReplace(err, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)", "<time>");
}

class OverlappedReads : public ::testing::Test {
 protected:
  static constexpr int kLatencyMs = 200;

  OverlappedReads() : service_(sandbox_, SlowService()) {}

  static Service::Options SlowService() {
    Service::Options o;
    o.latency_ms = kLatencyMs;
    return o;
  }

  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error();
    Json seeded =
        service_.Admin("POST", "items", {{"email", service_.Email()}, {"vaults", 6}, {"items", 18}})
            .Json();
    ASSERT_EQ(seeded["vaults"].size(), 6u) << seeded.dump();
    for (const auto& uuid : seeded["vaults"]) bulk_vaults_.push_back(uuid.get<std::string>());
    token_ = service_.SignIn();
    ASSERT_FALSE(token_.empty());
    // A second "Site 1", so that a search for it meets two items and reports both.
    RunResult made = service_.Lmr(
        {"create", "item", "login", R"({"notesPlain":"","sections":[],"fields":[]})",
         "--title=Site 1", "--vault=" + bulk_vaults_[3], "--session=" + token_});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // One run of lmr with the service's log emptied first.
  struct Run {
    RunResult result;
    std::vector<Logged> log;
  };
  Run RunLogged(const std::vector<std::string>& args, const Env& env = {}) {
    service_.Admin("DELETE", "log");
    std::vector<std::string> full = args;
    full.push_back("--session=" + token_);
    Run run{service_.Lmr(full, env), {}};
    run.log = ReadLog(service_);
    return run;
  }

  // Fails the next overview listing of the vault with `message`, after `delay_ms`.
  void FailListing(const std::string& vault_uuid, const std::string& message, int delay_ms) {
    HttpAnswer a = service_.Admin("POST", "inject",
                                  {{"method", "GET"},
                                   {"path", "/api/v1/vault/" + vault_uuid + "/items/overviews"},
                                   {"status", 400},
                                   {"errorCode", 100},
                                   {"errorMessage", message},
                                   {"delayMs", delay_ms}});
    ASSERT_EQ(a.status, 200) << a.body;
  }

  Sandbox sandbox_;
  Service service_;
  std::vector<std::string> bulk_vaults_;
  std::string token_;
};

TEST_F(OverlappedReads, SameRequestsAndBytesAsOneAtATime) {
  const std::vector<std::vector<std::string>> commands = {
      {"list", "items"},     {"get", "item", "Site 17"}, {"get", "item", "Site 1"},
      {"list", "vaults"},    {"get", "account"},         {"list", "groups"},
      {"get", "vault", "Bulk 3"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    Run serial = RunLogged(command, kOneAtATime);
    Run overlapped = RunLogged(command);

    EXPECT_EQ(overlapped.result.status, serial.result.status);
    EXPECT_EQ(overlapped.result.out, serial.result.out);
    EXPECT_EQ(Untimed(overlapped.result.err), Untimed(serial.result.err));
    // One at a time, the service takes the requests up in the order of their ids; overlapped,
    // the ids still say that same order.
    EXPECT_EQ(InSendingOrder(serial.log), InLogOrder(serial.log));
    EXPECT_EQ(InSendingOrder(overlapped.log), InLogOrder(serial.log));
    std::vector<long long> ids;
    for (const Logged& l : overlapped.log) ids.push_back(l.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a request id repeated";
  }
  // The search shows what its output looks like, so the comparison above is not of two
  // empty outputs: one item, and the ambiguity report naming three.
  Run found = RunLogged({"get", "item", "Site 17"});
  EXPECT_EQ(found.result.status, 0) << found.result.err;
  EXPECT_THAT(found.result.out, HasSubstr("\"title\":\"Site 17\""));
  Run ambiguous = RunLogged({"get", "item", "Site 1"});
  EXPECT_THAT(ambiguous.result.err, HasSubstr("multiple items found with query \"Site 1\""));
}

TEST_F(OverlappedReads, ListingsOfAllVaultsAreInFlightTogether) {
  // Two requests taken up less than one latency apart were in flight at the same time: one
  // sent after the other's answer would come at least a whole latency later.
  auto close_pairs = [](const std::vector<Logged>& log) {
    std::vector<double> listings;
    for (const Logged& l : log) {
      if (l.request.ends_with("/items/overviews")) listings.push_back(l.at);
    }
    int close = 0;
    for (std::size_t i = 1; i < listings.size(); ++i) {
      if (listings[i] - listings[i - 1] < kLatencyMs / 1000.0 * 0.9) ++close;
    }
    return close;
  };
  Run serial = RunLogged({"list", "items"}, kOneAtATime);
  Run overlapped = RunLogged({"list", "items"});
  ASSERT_EQ(serial.result.status, 0) << serial.result.err;
  EXPECT_EQ(close_pairs(serial.log), 0);
  EXPECT_GT(close_pairs(overlapped.log), 0);
  // Key sets, the vault list and the account record go out as one batch too.
  std::vector<std::string> sent = InSendingOrder(overlapped.log);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
            (std::vector<std::string>{"GET /api/v1/account/keysets", "GET /api/v1/vaults",
                                      "GET /api/v1/account?attrs=me"}));
  std::vector<Logged> first_three(overlapped.log.begin(), overlapped.log.begin() + 3);
  double earliest = first_three[0].at, latest = first_three[0].at;
  for (const Logged& l : first_three) {
    earliest = std::min(earliest, l.at);
    latest = std::max(latest, l.at);
  }
  EXPECT_LT(latest - earliest, kLatencyMs / 1000.0 * 0.9);
}

TEST_F(OverlappedReads, TheFirstFailureInOrderIsTheOneReported) {
  // The listing of the second bulk vault fails slowly and that of the fourth at once: whatever
  // arrives first, the error is the one that reading the vaults in order meets first.
  FailListing(bulk_vaults_[1], "first in order", 3 * kLatencyMs);
  FailListing(bulk_vaults_[3], "second in order", 0);
  Run serial = RunLogged({"list", "items"}, kOneAtATime);
  // One at a time, the run stops at the first failure and leaves the other injection unused;
  // it stays for the next run, which meets both.
  FailListing(bulk_vaults_[1], "first in order", 3 * kLatencyMs);
  Run overlapped = RunLogged({"list", "items"});

  for (const Run* run : {&serial, &overlapped}) {
    EXPECT_NE(run->result.status, 0);
    EXPECT_EQ(run->result.out, "");
    EXPECT_THAT(run->result.err, HasSubstr("first in order"));
    EXPECT_THAT(run->result.err, Not(HasSubstr("second in order")));
  }
  EXPECT_EQ(Untimed(overlapped.result.err), Untimed(serial.result.err));
  EXPECT_EQ(overlapped.result.status, serial.result.status);
  // The later failing listing was asked for and answered first in the overlapped run.
  auto position = [&](const std::string& vault) {
    std::vector<std::string> taken = InLogOrder(overlapped.log);
    return std::find(taken.begin(), taken.end(),
                     "GET /api/v1/vault/" + vault + "/items/overviews") - taken.begin();
  };
  EXPECT_LT(position(bulk_vaults_[3]), static_cast<long>(overlapped.log.size()));
}

}  // namespace
}  // namespace lmr::e2e
