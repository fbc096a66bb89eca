// Faults of a real network, with the real lmr and a front of the test's own between it and
// lmr-devserver: a connection reset after the service applied a write (over kept-alive HTTP/1.1
// and over HTTP/2), a write's stream refused unprocessed, and a graceful GOAWAY during a
// listing. A write reaches the service once, and a lost answer is one error line naming the
// transport's failure; a service that goes away politely fails no read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fault_front.h"
#include "harness.h"
#include "service.h"
#include "testutil/regex.h"

namespace lmr::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using Protocol = FaultFront::Protocol;

// How often `text` occurs in `in`.
int Occurrences(const std::string& in, const std::string& text) {
  int n = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

class NetworkFaults : public ::testing::Test {
 protected:
  static constexpr int kVaults = 6;

  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error();
    Json seeded =
        service_
            .Admin("POST", "items", {{"email", service_.Email()}, {"vaults", kVaults}, {"items", 18}})
            .Json();
    ASSERT_EQ(seeded["vaults"].size(), static_cast<std::size_t>(kVaults)) << seeded.dump();
    for (const auto& uuid : seeded["vaults"]) vaults_.push_back(uuid.get<std::string>());
  }

  // A front speaking `protocol` before the service, and a session signed in through it.
  struct Way {
    std::string name;
    std::unique_ptr<FaultFront> front;
    std::string token;
  };
  Way Through(Protocol protocol) {
    Way w{protocol == Protocol::kHttp2 ? "HTTPS with HTTP/2" : "plain HTTP/1.1",
          std::make_unique<FaultFront>(protocol, service_.Port(), &ca_), ""};
    RunResult r = service_.Lmr({"signin", w.front->Base(), service_.Email(), service_.SecretKey(),
                                "--output=raw"},
                               Trust(), service_.Password() + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status == 0 && r.out.size() == 44) w.token = r.out.substr(0, 43);
    return w;
  }
  Env Trust() const { return {{"SSL_CERT_FILE", ca_.BundlePath()}}; }
  RunResult Lmr(const Way& way, std::vector<std::string> args) const {
    args.push_back("--session=" + way.token);
    return service_.Lmr(args, Trust());
  }

  // The service's log since it was last emptied: "METHOD path" and request id, as taken up.
  std::vector<std::pair<std::string, long long>> Log() const {
    std::vector<std::pair<std::string, long long>> out;
    for (const auto& e : service_.Admin("GET", "log").Json()) {
      std::string mac = e.value("mac", "");  // "v1|<id>"
      std::size_t bar = mac.find('|');
      out.emplace_back(e.value("method", "") + " " + e.value("path", ""),
                       bar == std::string::npos ? 0 : std::stoll(mac.substr(bar + 1)));
    }
    return out;
  }
  int Logged(const std::string& request) const {
    auto log = Log();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const auto& l) {
      return l.first.starts_with(request);
    }));
  }
  // The requests in the order of their ids: the order of sending one at a time.
  std::vector<std::string> InIdOrder() const {
    auto log = Log();
    std::stable_sort(log.begin(), log.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::string> out;
    for (const auto& l : log) out.push_back(l.first);
    return out;
  }

  Sandbox sandbox_;
  Service service_{sandbox_};
  testutil::LocalAuthority ca_{sandbox_.TmpDir()};
  std::vector<std::string> vaults_;
};

TEST_F(NetworkFaults, AWriteWhoseAnswerIsLostReachesTheServiceOnceAndFailsAsLost) {
  for (Protocol protocol : {Protocol::kHttp1, Protocol::kHttp2}) {
    Way way = Through(protocol);
    ASSERT_FALSE(way.token.empty());
    const std::string name = "Lost answer " + std::to_string(static_cast<int>(protocol));
    const std::string doomed = vaults_[4 + static_cast<int>(protocol)];
    struct Case {
      std::string command;
      std::vector<std::string> args;
      std::string op, write;
      // What `list` of the command's kind shows, and how often it must show it after.
      std::vector<std::string> list;
      std::string shown;
      int times;
    } cases[] = {
        {"create item",
         {"create", "item", "login", R"({"notesPlain":"","sections":[],"fields":[]})",
          "--title=" + name, "--vault=" + vaults_[0]},
         "Patch", "PATCH /api/v2/vault/" + vaults_[0],
         {"list", "items", "--vault=" + vaults_[0]}, "\"title\":\"" + name + "\"", 1},
        {"create vault", {"create", "vault", name}, "Post", "POST /api/v1/vault",
         {"list", "vaults"}, "\"name\":\"" + name + "\"", 1},
        {"delete vault (no body)", {"delete", "vault", doomed}, "Delete",
         "DELETE /api/v1/vault/" + doomed, {"list", "vaults"}, doomed, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(way.name + ": " + c.command);
      service_.Admin("DELETE", "log");
      way.front->ResetAfter(c.write);
      RunResult r = Lmr(way, c.args);

      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.out, "");
      // One error line, naming the request and the reset: no conflict, no refused replay.
      EXPECT_THAT(r.err, MatchesRegex(std::string(kErrorLine) + "[^\n]*\n"));
      const std::string line = testutil::RegexReplace(r.err, kErrorLine, "");
      EXPECT_THAT(line, StartsWith(c.op + " \"" + way.front->Base() +
                                   c.write.substr(c.write.find(' ') + 1)));
      EXPECT_THAT(line, EndsWith("\": Recv failure: Connection reset by peer\n"));
      EXPECT_EQ(Logged(c.write), 1) << "the write reached the service once";
      // It rode a connection that an earlier request of the command had used: one whose death
      // before the answer makes libcurl send it again on a new one.
      std::vector<FaultFront::Seen> seen = way.front->Requests();
      auto write = std::find_if(seen.rbegin(), seen.rend(), [&](const FaultFront::Seen& s) {
        return s.request.starts_with(c.write);
      });
      ASSERT_NE(write, seen.rend());
      EXPECT_GE(write->on_connection, 2);
      // It was applied once, as the next command shows.
      RunResult listed = Lmr(way, c.list);
      ASSERT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(Occurrences(listed.out, c.shown), c.times);
    }
    EXPECT_EQ(way.front->Resets(), 3);
  }
}

TEST_F(NetworkFaults, AWriteRefusedUnprocessedOverHttp2GoesOnceMore) {
  Way way = Through(Protocol::kHttp2);
  ASSERT_FALSE(way.token.empty());
  const std::string write = "PATCH /api/v2/vault/" + vaults_[0];
  service_.Admin("DELETE", "log");
  way.front->Refuse(write);
  RunResult r = Lmr(way, {"create", "item", "login", R"({"notesPlain":"","sections":[],"fields":[]})",
                          "--title=Refused once", "--vault=" + vaults_[0]});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("\"vaultUuid\":\"" + vaults_[0] + "\""));
  EXPECT_EQ(Logged(write), 1);
  // Refused on the shared connection, then sent once more on a new one.
  std::vector<FaultFront::Seen> writes;
  for (const FaultFront::Seen& s : way.front->Requests()) {
    if (s.request.starts_with(write)) writes.push_back(s);
  }
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_FALSE(writes[0].passed_on);
  EXPECT_TRUE(writes[1].passed_on);
  EXPECT_GT(writes[1].connection, writes[0].connection);
}

TEST_F(NetworkFaults, AListingSurvivesAGracefulGoAway) {
  Way way = Through(Protocol::kHttp2);
  ASSERT_FALSE(way.token.empty());
  service_.Admin("DELETE", "log");
  RunResult clean = Lmr(way, {"list", "items"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(Occurrences(clean.out, "\"vaultUuid\""), 18);
  const std::vector<std::string> clean_order = InIdOrder();

  const std::string listing = "GET /api/v1/vault/";
  struct Case {
    std::string name;
    FaultFront::GoAway goaway;
  } cases[] = {
      {"two of six processed, answered after the GOAWAY", {listing, kVaults, 2, false}},
      // libcurl 7.88 on its own ends this one with "Error in the HTTP2 framing layer": the
      // stream refused is the last one open on the connection.
      {"five of six processed, answered before the GOAWAY", {listing, kVaults, 5, true}},
      {"none processed", {listing, kVaults, 0, false}},
  };
  int goaways = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.Admin("DELETE", "log");
    const std::size_t earlier = way.front->Requests().size();
    way.front->GoAwayAt(c.goaway);
    RunResult r = Lmr(way, {"list", "items"});
    EXPECT_EQ(way.front->GoAways(), ++goaways);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, clean.out);
    // The service took up every request once, and by their ids they were sent as one at a
    // time sends them.
    EXPECT_EQ(InIdOrder(), clean_order);
    // The listings left unprocessed went again, once each, on a new connection.
    std::vector<FaultFront::Seen> seen = way.front->Requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<long>(earlier));
    int dropped = 0;
    for (const FaultFront::Seen& s : seen) {
      if (s.passed_on || !s.request.starts_with(listing)) continue;
      ++dropped;
      EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                              [&](const FaultFront::Seen& again) {
                                return again.request == s.request && again.passed_on &&
                                       again.connection > s.connection;
                              }),
                1)
          << s.request;
    }
    EXPECT_EQ(dropped, kVaults - c.goaway.processed);
  }
}

}  // namespace
}  // namespace lmr::e2e
