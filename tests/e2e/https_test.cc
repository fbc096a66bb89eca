// The stand-in as a hosted service speaks: HTTPS with HTTP/2 through its front, under a
// certificate authority of its own. The real lmr binary runs each command over HTTPS and over
// the same service's plain HTTP/1.1 listener, and both print the same; over HTTPS a whole
// command goes over one connection, its reads side by side as streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "harness.h"
#include "service.h"
#include "testutil/regex.h"

namespace lmr::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOwner = "wendy.appleseed@lumora.test";

// What differs between two runs of one command that both succeed: fresh item ids, session
// tokens and times, and the time stamps of log lines.
std::string Masked(std::string text) {
  using testutil::RegexReplace;
  text = RegexReplace(text, R"(\b[a-z0-9]{26}\b)", "<id>");
  // A token may begin or end with "-", where \b finds no word boundary.
  text =
      RegexReplace(text, R"((^|[^A-Za-z0-9_-])[A-Za-z0-9_-]{43}(?=[^A-Za-z0-9_-]|$))", "$1<token>");
  text = RegexReplace(text, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d))", "<time>");
  return RegexReplace(text, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)", "<stamp>");
}

// The first item id in a command's output.
std::string FirstId(const std::string& out) {
  auto m = testutil::RegexSearch(out, R"re("(?:id|uuid)":"([a-z0-9]{26})")re");
  return m.empty() ? "" : m[1];
}

int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class OverHttps : public ::testing::Test {
 protected:
  static constexpr int kLatencyMs = 40;

  OverHttps() : service_(https_sandbox_, Options()) {}

  static Service::Options Options() {
    Service::Options o;
    o.email = kOwner;
    o.demo = true;
    o.https = true;
    // Long enough that reads sent together are seen in flight together.
    o.latency_ms = kLatencyMs;
    return o;
  }

  void SetUp() override { ASSERT_TRUE(service_.ok()) << service_.error(); }

  // One way of reaching the service, with a sandbox (configuration, sessions) of its own.
  struct Side {
    bool https = false;
    const Sandbox* sandbox = nullptr;
    std::string token;
    std::string created;  // the id of the item or document this side made last
  };
  Side Https() { return Side{true, &https_sandbox_, "", ""}; }
  Side Plain() { return Side{false, &plain_sandbox_, "", ""}; }

  RunResult Run(const Side& side, std::vector<std::string> args, const Env& env = {},
                std::optional<std::string> input = std::nullopt) {
    if (!side.token.empty()) args.push_back("--session=" + side.token);
    if (side.https) return service_.Lmr(std::move(args), env, std::move(input));
    Invocation inv;
    inv.binary = LMR_BINARY;
    inv.args = std::move(args);
    inv.env = side.sandbox->BaseEnv();
    for (const auto& [k, v] : env) inv.env[k] = v;
    inv.stdin_data = std::move(input);
    return RunProgram(inv);
  }

  RunResult SignIn(Side& side) {
    RunResult r = Run(side,
                      {"signin", side.https ? service_.Address() : service_.PlainAddress(), kOwner,
                       service_.SecretKey(), "--output=raw"},
                      {}, service_.Password() + "\n");
    if (r.status == 0 && r.out.size() == 44) side.token = r.out.substr(0, 43);
    return r;
  }

  // A command's output with the two addresses of the service made one.
  std::string Same(std::string text) const {
    for (const std::string* address : {&service_.Address(), &service_.PlainAddress()}) {
      for (std::size_t at = 0; (at = text.find(*address, at)) != std::string::npos;) {
        text.replace(at, address->size(), "<address>");
      }
    }
    return Masked(std::move(text));
  }

  // Connections and most requests in flight at once since the log was last emptied.
  std::pair<int, int> Traffic() {
    Json t = service_.Admin("GET", "traffic").Json();
    return {t.value("connections", -1), t.value("peakInFlight", -1)};
  }

  Sandbox https_sandbox_, plain_sandbox_;
  Service service_;
};

TEST_F(OverHttps, EveryCommandPrintsWhatPlainHttpPrintsOverOneConnection) {
  const std::string document(1 << 20, 'd');
  const std::string document_file = https_sandbox_.Root() + "/boarding-pass.bin";
  {
    std::ofstream(document_file, std::ios::binary) << document;
  }
  struct Row {
    std::string name;
    std::function<RunResult(Side&)> run;
    int connections = 1;  // a command refused before it sends anything opens none
  };
  auto command = [this](std::vector<std::string> args) {
    return [this, args](Side& side) { return Run(side, args); };
  };
  auto remember = [](Side& side, RunResult r) {
    side.created = FirstId(r.out);
    return r;
  };
  const Row rows[] = {
      {"signin", [this](Side& side) { return SignIn(side); }},
      {"get account", command({"get", "account"})},
      {"list vaults", command({"list", "vaults"})},
      {"list items", command({"list", "items"})},
      {"get item", command({"get", "item", "GitHub"})},
      {"get item (none)", command({"get", "item", "No such item"})},
      {"create item",
       [&](Side& side) {
         return remember(side, Run(side, {"create", "item", "login",
                                          R"({"notesPlain":"","sections":[],"fields":[]})",
                                          "--title=Made here", "--vault=Family"}));
       }},
      {"get created item", [&](Side& side) { return Run(side, {"get", "item", side.created}); }},
      {"create document",
       [&](Side& side) {
         return remember(side, Run(side, {"create", "document", document_file,
                                          "--vault=Family"}));
       }},
      {"get document",
       [&](Side& side) { return Run(side, {"get", "document", side.created}); }},
      {"list users", command({"list", "users"})},
      {"list groups", command({"list", "groups"})},
      {"signout", command({"signout"})},
      {"get account after signout", command({"get", "account"}), 0},
  };
  Side https = Https(), plain = Plain();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service_.Admin("DELETE", "log");
    RunResult over_https = row.run(https);
    auto [connections, peak] = Traffic();
    RunResult over_plain = row.run(plain);

    EXPECT_EQ(over_https.status, over_plain.status) << over_https.err << over_plain.err;
    EXPECT_EQ(Same(over_https.out), Same(over_plain.out));
    EXPECT_EQ(Same(over_https.err), Same(over_plain.err));
    EXPECT_EQ(connections, row.connections);
    if (row.name == "list items") {
      // The three vaults' listings were in flight together on that one connection: streams.
      EXPECT_GT(peak, 1);
    }
    if (row.name == "get document") {
      EXPECT_TRUE(over_https.out == document);
    }
  }
  // The table covered successes and failures alike.
  EXPECT_NE(https.token, "");
  EXPECT_NE(https.created, "");
}

TEST_F(OverHttps, OneStreamAtATimeWhenAskedTo) {
  Side https = Https();
  ASSERT_EQ(SignIn(https).status, 0);
  for (const auto& [env, most] : std::vector<std::pair<Env, int>>{
           {{{"LMR_MAX_CONCURRENT_REQUESTS", "1"}}, 1}, {{}, 3}}) {
    SCOPED_TRACE(env.empty() ? "default" : "one at a time");
    service_.Admin("DELETE", "log");
    RunResult r = Run(https, {"list", "items"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    auto [connections, peak] = Traffic();
    EXPECT_EQ(connections, 1);
    if (most == 1) {
      EXPECT_EQ(peak, 1);
    } else {
      EXPECT_GT(peak, 1);
      EXPECT_LE(peak, most);
    }
  }
}

TEST_F(OverHttps, TwoFailingListingsReportTheFirstInOrder) {
  Side https = Https();
  ASSERT_EQ(SignIn(https).status, 0);
  Json vaults = service_.Admin("GET", "vaults?email=" + std::string(kOwner)).Json();
  ASSERT_EQ(vaults.size(), 3u) << vaults.dump();
  // The listing of the second vault fails slowly, that of the third at once.
  auto fail = [&](std::size_t vault, const std::string& message, int delay_ms) {
    HttpAnswer a = service_.Admin(
        "POST", "inject",
        {{"method", "GET"},
         {"path", "/api/v1/vault/" + vaults[vault].value("uuid", "") + "/items/overviews"},
         {"status", 400},
         {"errorCode", 100},
         {"errorMessage", message},
         {"delayMs", delay_ms}});
    ASSERT_EQ(a.status, 200) << a.body;
  };
  fail(1, "first in order", 5 * kLatencyMs);
  fail(2, "second in order", 0);
  RunResult overlapped = Run(https, {"list", "items"});
  fail(1, "first in order", 5 * kLatencyMs);
  RunResult serial = Run(https, {"list", "items"}, {{"LMR_MAX_CONCURRENT_REQUESTS", "1"}});
  for (const RunResult* r : {&overlapped, &serial}) {
    EXPECT_NE(r->status, 0);
    EXPECT_EQ(r->out, "");
    EXPECT_THAT(r->err, HasSubstr("first in order"));
    EXPECT_THAT(r->err, Not(HasSubstr("second in order")));
  }
  EXPECT_EQ(Masked(overlapped.err), Masked(serial.err));
}

// The authority is made once, beside the database, and kept: its certificate readable, every
// private key for the owner alone. A client that does not trust it is refused.
TEST(LocalAuthority, MadeOnceKeptBesideTheDatabaseAndItsKeysPrivate) {
  Sandbox sandbox;
  Service first(sandbox, [] {
    Service::Options o;
    o.https = true;
    return o;
  }());
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string db = sandbox.Root() + "/service.db";
  EXPECT_EQ(first.AuthorityFile(), db + ".ca.pem");
  EXPECT_EQ(ModeOf(db + ".ca.pem"), 0644);
  EXPECT_EQ(ModeOf(db + ".ca-key.pem"), 0600);
  EXPECT_EQ(ModeOf(db + ".tls-key.pem"), 0600);
  const std::string authority = ReadFileOrEmpty(db + ".ca.pem");
  EXPECT_THAT(authority, HasSubstr("BEGIN CERTIFICATE"));

  // Without the authority in SSL_CERT_FILE the client refuses the service's certificate.
  RunResult untrusted = first.Lmr({"signin", first.Address(), first.Email(), first.SecretKey()},
                                  {{"SSL_CERT_FILE", "/dev/null"}}, first.Password() + "\n");
  EXPECT_NE(untrusted.status, 0);
  EXPECT_THAT(untrusted.err, HasSubstr("certificate"));

  // A second start on the same database keeps the authority the first one made.
  auto again = Process::Start(LMR_DEVSERVER_BINARY, {"serve", "--db", db, "--https"},
                              sandbox.BaseEnv(), sandbox.Root() + "/again.log");
  ASSERT_TRUE(again);
  EXPECT_THAT(again->ReadLine().value_or(""), ::testing::StartsWith("listening on 127.0.0.1:"));
  EXPECT_EQ(ReadFileOrEmpty(db + ".ca.pem"), authority);
  EXPECT_EQ(again->Stop(), 0);
}

}  // namespace
}  // namespace lmr::e2e
