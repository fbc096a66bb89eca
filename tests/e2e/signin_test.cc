// Sign-in, sign-out and the account record, run as a user runs them: the real lmr binary
// against a freshly started lmr-devserver in a fresh sandbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "harness.h"
#include "service.h"
#include "suite.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kNotSignedIn =
    "You are not currently signed in. Please run `lmr signin --help` for instructions";

// gtest builds a new fixture object for each test, so every test starts with its own sandbox,
// database and service and none sees another's sessions or log.
class SigninTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service is made here and not in a constructor because a fatal failure in SetUp keeps the
    // test body from running against a service that is not there.
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
  }

  Service& svc() { return *service_; }

  std::vector<std::string> SessionFiles() const {
    std::vector<std::string> files;
    fs::path dir = fs::path(sandbox_.TmpDir()) / (std::to_string(::getuid()) + ".com.tarnwick.lmr");
    std::error_code ec;
    // With the error_code overload a directory that does not exist yields no entries, so the list
    // is empty before the first sign-in.
    for (const auto& e : fs::directory_iterator(dir, ec)) files.push_back(e.path().string());
    return files;
  }

  // The session id the service saw on its latest request.
  std::string LastSessionID() {
    // Control requests are not logged, so this query does not become the last entry itself. An
    // empty log and an entry without a session both give an empty string.
    auto log = svc().Admin("GET", "log").Json();
    if (!log.is_array() || log.empty()) return "";
    return log.back().value("sessionID", "");
  }

  // Read from disk on each call; a copy kept in a variable does not follow later lmr runs.
  Json Config() const {
    return Json::parse(ReadFileOrEmpty(sandbox_.ConfigHome() + "/.lmr/config"));
  }

  // The paths the service received since the last call, as "METHOD /path".
  std::vector<std::string> TakeRequests() {
    // The log is read first and cleared afterwards. A request arriving between the two calls would
    // be lost, so this is for moments when no lmr run is in progress.
    auto paths = svc().RequestPaths();
    svc().Admin("DELETE", "log");
    return paths;
  }

  // Declared before service_ because members are destroyed in reverse order: the service must stop
  // while the sandbox that it refers to, and that holds its database, still exists.
  Sandbox sandbox_;
  std::optional<Service> service_;
};

// The lookup path of this device for the seeded user, as the service logged it.
std::string LookupPrefix(const Service& s) { return "GET /api/v2/auth/" + s.Email() + "/A3/"; }

TEST_F(SigninTest, FirstSigninRegistersTheDeviceAndRepeatSigninsNeedOnlyThePassword) {
  RunResult first = svc().Lmr({"signin", svc().Address(), svc().Email(), svc().SecretKey(),
                               "--output=raw", "--shorthand=dev"},
                              {}, svc().Password() + "\n");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
  EXPECT_EQ(first.err, "") << "a piped password needs no prompt";

  // Taking the requests also empties the log, so the loop below counts only its own: six here,
  // four for each repeat, where registering and the second lookup fall away.
  std::vector<std::string> paths = TakeRequests();
  ASSERT_EQ(paths.size(), 6u) << ::testing::PrintToString(paths);
  EXPECT_THAT(paths[0], StartsWith(LookupPrefix(svc())));
  EXPECT_EQ(paths[1], "POST /api/v1/device");
  EXPECT_EQ(paths[2], paths[0]) << "the lookup is repeated after registering";
  EXPECT_EQ(paths[3], "POST /api/v1/auth");
  EXPECT_EQ(paths[4], "POST /api/v2/auth/verify");
  EXPECT_EQ(paths[5], "GET /api/v1/account/keysets");
  // A first sign-in knows no user UUID: the path ends with the device UUID.
  EXPECT_THAT(paths[0], Not(HasSubstr(svc().UserUUID())));

  // The address, e-mail address and Secret Key saved here are what the repeat sign-ins below leave
  // out of their arguments.
  Json config = Config();
  EXPECT_EQ(config["latest_signin"], "dev");
  ASSERT_EQ(config["accounts"].size(), 1u);
  EXPECT_EQ(config["accounts"][0]["shorthand"], "dev");
  EXPECT_EQ(config["accounts"][0]["url"], svc().Address());
  EXPECT_EQ(config["accounts"][0]["email"], svc().Email());
  EXPECT_EQ(config["accounts"][0]["accountKey"], svc().SecretKey());
  EXPECT_EQ(config["accounts"][0]["userUUID"], svc().UserUUID());

  // Repeat sign-ins: by shorthand (any letter case) and by the latest account. The device is
  // known now, and the lookup carries the stored user UUID.
  for (std::vector<std::string> args : {std::vector<std::string>{"signin", "DEV", "--output=raw"},
                                        std::vector<std::string>{"signin", "--output=raw"}}) {
    RunResult again = svc().Lmr(args, {}, svc().Password() + "\n");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
    // Each sign-in opens a session of its own, even for the same account and device.
    EXPECT_NE(again.out, first.out);
    paths = TakeRequests();
    ASSERT_EQ(paths.size(), 4u) << ::testing::PrintToString(paths);
    EXPECT_THAT(paths[0], StartsWith(LookupPrefix(svc())));
    EXPECT_THAT(paths[0], ::testing::EndsWith("/" + svc().UserUUID()));
    EXPECT_EQ(paths[1], "POST /api/v1/auth");
    EXPECT_EQ(paths[2], "POST /api/v2/auth/verify");
    EXPECT_EQ(paths[3], "GET /api/v1/account/keysets");
  }
  // One file from the first sign-in and one from each of the two repeats.
  EXPECT_EQ(SessionFiles().size(), 3u) << "earlier session files stay until they expire";
}

TEST_F(SigninTest, DefaultOutputIsAShellAssignmentThatEvalSets) {
  RunResult r =
      svc().Lmr({"signin", svc().Address(), svc().Email(), svc().SecretKey(), "--shorthand=dev"},
                {}, svc().Password() + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // MatchesRegex compares the whole output, so an extra line would fail as well. The shorthand
  // given above forms the end of the variable's name.
  EXPECT_THAT(r.out, MatchesRegex("export LMR_SESSION_dev=\"[A-Za-z0-9_-]{43}\"\n"
                                  "# This command is meant to be used with your shell's eval "
                                  "function.\n"
                                  "# Run 'eval \\$\\(lmr signin dev\\)' to sign in to your Lumora "
                                  "account.\n"
                                  "# If you wish to use the session token itself, pass the "
                                  "--output=raw flag value.\n"));

  // Through a shell, as the help text suggests.
  Invocation sh;
  // The account is already stored by the run above, so `signin dev` needs only the piped password.
  // `get account` has no session flag and can find the token only through the variable that eval
  // exported. The token is printed to standard error so that standard output holds nothing but the
  // account's JSON.
  sh.binary = "/bin/sh";
  sh.args = {"-c",
             "eval \"$(printf '%s\\n' \"$PW\" | \"$LMR\" signin dev)\" && \"$LMR\" get account && "
             "printf '%s' \"$LMR_SESSION_dev\" >&2"};
  sh.env = sandbox_.BaseEnv();
  sh.env["LMR"] = sandbox_.LmrForShell();
  // Handing the password over in the environment spares quoting its blanks inside the script.
  sh.env["PW"] = svc().Password();
  RunResult got = RunProgram(sh);
  ASSERT_EQ(got.status, 0) << got.err;
  // The whole of standard error must be the token, so this also shows that neither lmr run wrote a
  // prompt or a message there.
  EXPECT_THAT(got.err, MatchesRegex("[A-Za-z0-9_-]{43}")) << "eval set the variable";
  auto account = Json::parse(got.out);
  ASSERT_TRUE(account.is_object()) << got.out;
  EXPECT_EQ(account["uuid"], svc().AccountUUID());
}

TEST_F(SigninTest, OutputFlagOtherThanRawFailsAfterTheSessionIsWritten) {
  RunResult r = svc().Lmr({"signin", svc().Address(), svc().Email(), svc().SecretKey(),
                           "--output=json", "--shorthand=dev"},
                          {}, svc().Password() + "\n");
  ExpectError(r, 1, "json is not a valid value for the output flag");
  // Despite exit status 1 the account is recorded and its session file exists; only the output
  // step has failed.
  EXPECT_EQ(Config()["latest_signin"], "dev");
  EXPECT_EQ(SessionFiles().size(), 1u);
}

TEST_F(SigninTest, GetAccountPrintsTheRecordWithoutAttributes) {
  std::string token = svc().SignIn();
  ASSERT_FALSE(token.empty());
  // Without this the requests of the sign-in would still be in the log and the exact list expected
  // below could not match.
  svc().Admin("DELETE", "log");
  RunResult r = svc().Lmr({"get", "account", "--session=" + token});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_THAT(r.out, ::testing::EndsWith("}\n"));
  auto account = Json::parse(r.out);
  ASSERT_TRUE(account.is_object()) << r.out;
  EXPECT_EQ(account["uuid"], svc().AccountUUID());
  // The record's own key order, nothing requested beyond it.
  EXPECT_THAT(r.out, MatchesRegex("\\{\"uuid\":.*,\"type\":.*,\"state\":.*,\"createdAt\":.*,"
                                  "\"name\":.*,\"attrVersion\":[0-9]+,\"userVersion\":[0-9]+,"
                                  "\"language\":.*,\"avatar\":.*,\"baseAvatarURL\":.*,"
                                  "\"baseAttachmentURL\":\"[^\"]*\"\\}\n"));
  // One command costs one request: the session is taken up from its file without signing in again.
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /api/v1/account"));

  // The session file is still there, but without a pipe, flag or variable the command has no token
  // that leads to it.
  ExpectError(svc().Lmr({"get", "account"}), 1, kNotSignedIn);
}

TEST_F(SigninTest, TheSessionTokenIsLookedForInPipeFlagEnvironmentOrder) {
  std::string a = svc().SignIn("dev");
  // Read directly after the sign-in, since the next one puts its own session at the end of the
  // log.
  std::string a_id = LastSessionID();
  std::string b = svc().SignIn("dev");
  std::string b_id = LastSessionID();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // The cases below tell the two tokens apart by these ids alone, so equal ids would make them
  // meaningless.
  ASSERT_NE(a_id, b_id);

  // One way of offering tokens to lmr, with the session that must be picked from it.
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    Env env;
    std::optional<std::string> piped;
    std::string session;  // the session used; empty: not signed in
  };
  // Where two tokens are offered they belong to different sessions, so the id in the log shows
  // which source won. The 43 letters A have the form of a token but no session file behind them,
  // and that ends as not signed in.
  const std::vector<Case> cases = {
      {"pipe before flag", {"--session=" + b}, {}, a + "\n", a_id},
      {"a piped non-token falls through", {"--session=" + b}, {}, "not a token\n", b_id},
      {"flag before environment", {"--session=" + a}, {{"LMR_SESSION_dev", b}}, {}, a_id},
      {"a malformed flag falls through", {"--session=short"}, {{"LMR_SESSION_dev", b}}, {}, b_id},
      {"environment of the latest account", {}, {{"LMR_SESSION_dev", a}}, {}, a_id},
      {"environment of the named account",
       {"--account=other"},
       {{"LMR_SESSION_dev", a}, {"LMR_SESSION_other", b}},
       {},
       b_id},
      {"a token without a file", {}, {{"LMR_SESSION_dev", std::string(43, 'A')}}, {}, ""},
      {"nothing at all", {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"get", "account"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = svc().Lmr(args, c.env, c.piped);
    if (c.session.empty()) {
      ExpectError(r, 1, kNotSignedIn);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      // The expected ids alternate between a_id and b_id from case to case, so an id left in the
      // log by the preceding run would not pass.
      EXPECT_EQ(LastSessionID(), c.session);
    }
  }
}

TEST_F(SigninTest, OneTimePasswordSecondFactor) {
  auto set = svc().Admin("POST", "mfa",
                         {{"email", svc().Email()},
                          {"totp", {{"secret", "JBDUJ6KNLOQU7WGFHDTLU1RE"}, {"digits", 6}}}});
  ASSERT_EQ(set.status, 200) << set.body;
  const std::string prompt = "Enter your six-digit authentication code: ";
  // Asks the service anew on each call. LmrInteractive calls it only when the prompt has appeared,
  // which keeps the code from ageing while lmr starts.
  auto code = [&] {
    return svc().Admin("GET", "totp?email=" + svc().Email()).Json()["code"].get<std::string>();
  };
  auto password = [&] { return svc().Password(); };
  const std::vector<std::string> signin = {"signin",          svc().Address(), svc().Email(),
                                           svc().SecretKey(), "--output=raw",  "--shorthand=dev"};

  // The code may be typed with a blank in the middle.
  RunResult right = svc().LmrInteractive(
      signin, {{"", password}, {prompt, [&] { return code().insert(3, " "); }}});
  ASSERT_EQ(right.status, 0) << right.err;
  EXPECT_THAT(right.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
  // Equality, not a substring: the piped password causes no prompt of its own.
  EXPECT_EQ(right.err, prompt);
  auto paths = TakeRequests();
  ASSERT_GE(paths.size(), 2u);
  // Counted from the end, as the number of requests before the second factor depends on whether
  // the device had to be registered.
  EXPECT_EQ(paths[paths.size() - 2], "POST /api/v1/auth/mfa");

  // Five digits are refused with a message about the length, not with the one for a wrong code.
  RunResult short_code =
      svc().LmrInteractive(signin, {{"", password}, {prompt, [] { return "12345"; }}});
  ExpectError(short_code, 1, "Incorrect One-Time Password length. Expected 6.");

  RunResult refused =
      svc().LmrInteractive(signin, {{"", password}, {prompt, [&] {
                                                       std::string c = code();
                                                       // The first digit moves up by one and 9 wraps to 0,
                                                       // so 123456 becomes 223456. The result still has six
                                                       // digits and gets past the length check.
                                                       c[0] = c[0] == '9' ? '0' : c[0] + 1;
                                                       return c;
                                                     }}});
  ExpectError(refused, 1, "Incorrect authentication code");
}

TEST_F(SigninTest, DuoSecondFactor) {
  const std::string menu =
      "Choose a Duo device to authorize your signin:\n\n"
      "1: XXX-XXX-0100 (push)\n"
      "2: XXX-XXX-0100 (phone)\n";
  auto password = [&] { return svc().Password(); };
  const std::vector<std::string> signin = {"signin",          svc().Address(), svc().Email(),
                                           svc().SecretKey(), "--output=raw",  "--shorthand=dev"};
  // Sets how many waiting answers the service gives before the final one. The lambda returns
  // nothing because ASSERT_EQ needs a void function.
  auto script = [&](int waits, const std::string& final) {
    auto set = svc().Admin("POST", "mfa",
                           {{"email", svc().Email()},
                            {"duo", {{"waits", waits}, {"final", final}, {"preauth", "auth"}}}});
    ASSERT_EQ(set.status, 200) << set.body;
  };

  {
    SCOPED_TRACE("allowed after two waiting answers, after a wrong choice and a word");
    script(2, "allow");
    svc().Admin("DELETE", "log");
    // The same menu is awaited three times. LmrInteractive searches on from the end of the last
    // match, so each printing gets one answer: 3 is outside the two choices, "push" is no number,
    // and 1 is accepted.
    RunResult r = svc().LmrInteractive(signin, {{"", password},
                                                {menu, [] { return "3"; }},
                                                {menu, [] { return "push"; }},
                                                {menu, [] { return "1"; }}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
    EXPECT_EQ(r.err, menu + "Invalid choice.\n\n" + menu + "Input is not a number\n" + menu);
    auto paths = TakeRequests();
    // Two waiting answers and the final one make three checks.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "POST /api/v1/auth/duo/check"), 3);
  }
  {
    SCOPED_TRACE("denied");
    script(0, "deny");
    // With no waiting answers the first check already brings the denial.
    ExpectError(svc().LmrInteractive(signin, {{"", password}, {menu, [] { return "2"; }}}), 1,
                "Login request denied");
  }
  {
    SCOPED_TRACE("timed out");
    // The approval would come only after ten waiting answers, and the limit of two attempts set
    // below ends the run before that.
    script(10, "allow");
    ExpectError(svc().LmrInteractive(signin, {{"", password}, {menu, [] { return "1"; }}},
                                     {{"LMR_DUO_POLL_ATTEMPTS", "2"}}),
                1, "Duo request timed out");
  }
}

TEST_F(SigninTest, ADeletedDeviceIsReauthorised) {
  // This first sign-in registers the device, and the log it leaves is the source of the device's
  // UUID.
  ASSERT_FALSE(svc().SignIn().empty());
  auto paths = TakeRequests();
  ASSERT_FALSE(paths.empty());
  // The device UUID is the path segment after the Secret Key's account id.
  std::string lookup = paths[0].substr(LookupPrefix(svc()).size());
  // After the prefix the path reads "<account id>/<device>". A first sign-in appends no user UUID,
  // so all that follows the slash is the device.
  std::string device = lookup.substr(lookup.find('/') + 1);
  auto set = svc().Admin("POST", "device",
                         {{"email", svc().Email()}, {"uuid", device}, {"state", "deleted"}});
  ASSERT_EQ(set.status, 200) << set.body;

  RunResult r = svc().Lmr({"signin", "--output=raw"}, {}, svc().Password() + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  paths = TakeRequests();
  ASSERT_GE(paths.size(), 3u);
  // The known device is authorised again under its old UUID, directly after the lookup, instead of
  // being registered as a new one.
  EXPECT_EQ(paths[1], "PUT /api/v1/device/" + device + "/reauthorize");
}

TEST_F(SigninTest, TheSigninFollowsAChangedEmailHostAndDomain) {
  {
    SCOPED_TRACE("new e-mail address");
    const std::string old_email = "jo.old@example.com";
    // The old address is not the seeded one, so the sign-in can succeed only by following the
    // answer to the new address. The rule is meant for one lookup, which leaves the repeated one
    // to be answered normally.
    svc().Admin("POST", "lookup",
                {{"email", old_email}, {"newEmail", svc().Email()}, {"times", 1}});
    RunResult r = svc().Lmr({"signin", svc().Address(), old_email, svc().SecretKey(),
                             "--output=raw", "--shorthand=mail"},
                            {}, svc().Password() + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto paths = TakeRequests();
    ASSERT_GE(paths.size(), 2u);
    EXPECT_THAT(paths[0], StartsWith("GET /api/v2/auth/" + old_email + "/"));
    EXPECT_THAT(paths[1], StartsWith(LookupPrefix(svc())));
  }
  {
    SCOPED_TRACE("new host, which wins over a new domain");
    // Both names reach the same service on the same port, so the sign-in can finish at the new
    // host. Offering a domain as well shows that it is ignored when a host is given.
    svc().Admin("POST", "lookup",
                {{"email", svc().Email()},
                 {"newHost", "localhost:" + svc().Port()},
                 {"newDomain", "elsewhere"},
                 {"times", 1}});
    RunResult r = svc().Lmr({"signin", svc().Address(), svc().Email(), svc().SecretKey(),
                             "--output=raw", "--shorthand=host"},
                            {}, svc().Password() + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Json config = Config();
    // Each block uses its own shorthand and looks at the last account in the list, the one just
    // added.
    EXPECT_EQ(config["accounts"].back()["url"], "http://localhost:" + svc().Port());
  }
  {
    SCOPED_TRACE("new domain");
    svc().Admin("POST", "lookup", {{"email", svc().Email()}, {"newDomain", "moved"}, {"times", 1}});
    // A numeric address has no subdomain to replace, so this block signs in at team.localhost;
    // "moved" takes the place of "team" and the rest of the host stays.
    RunResult r = svc().Lmr({"signin", "http://team.localhost:" + svc().Port(), svc().Email(),
                             svc().SecretKey(), "--output=raw", "--shorthand=domain"},
                            {}, svc().Password() + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Config()["accounts"].back()["url"], "http://moved.localhost:" + svc().Port());
  }
}

// A process can hand back only the low eight bits of its exit status, hence the masks: 401 arrives
// as 145, 500 as 244 and 429 as 173.
TEST_F(SigninTest, FailuresEndWithTheirErrorAndStatus) {
  const std::vector<std::string> signin = {"signin",          svc().Address(), svc().Email(),
                                           svc().SecretKey(), "--output=raw",  "--shorthand=dev"};
  // A wrong password gives a different session key: the service cannot open the verification.
  ExpectError(svc().Lmr(signin, {}, "not the password\n"), 401 & 0xff, "401: Not authenticated.");
  // A refused sign-in must leave nothing behind: no session file, and either no readable config or
  // one without accounts.
  EXPECT_TRUE(SessionFiles().empty());
  EXPECT_TRUE(Config().is_discarded() || Config()["accounts"].empty());

  // A wrong Secret Key that still names the account's id fails at the verification too.
  std::string key = svc().SecretKey();
  // Only the last character changes, and always to a different one, so the key keeps its length
  // and the parts before it.
  key.back() = key.back() == 'X' ? 'Y' : 'X';
  ExpectError(svc().Lmr({"signin", svc().Address(), svc().Email(), key, "--output=raw"}, {},
                        svc().Password() + "\n"),
              401 & 0xff, "401: Not authenticated.");

  std::string token = svc().SignIn();
  ASSERT_FALSE(token.empty());
  // The injected message is empty, so the sentence expected after "500:" does not come from that
  // field.
  svc().Admin("POST", "inject",
              {{"method", "GET"},
               {"path", "/api/v1/account"},
               {"status", 500},
               {"errorCode", 103},
               {"errorMessage", ""},
               {"times", 1}});
  ExpectError(svc().Lmr({"get", "account", "--session=" + token}), 500 & 0xff,
              "500: Internal server error. Something unexpected happened when attempting to "
              "update the item.");
  // The path is just the beginning of a lookup path, and no method is named; the lookup of the
  // next sign-in is what it hits.
  svc().Admin("POST", "inject", {{"path", "/api/v2/auth/"}, {"status", 429}, {"times", 1}});
  ExpectError(svc().Lmr({"signin", "--output=raw"}, {}, svc().Password() + "\n"), 429 & 0xff,
              "429: Too Many Requests");

  // A session the service has ended.
  svc().Admin("POST", "session", {{"email", svc().Email()}});
  // The token still has its local file, so the command gets as far as the service and reports its
  // 401 instead of the local "not signed in" message.
  ExpectError(svc().Lmr({"get", "account", "--session=" + token}), 401 & 0xff,
              "401: Not authenticated.");
}

TEST_F(SigninTest, LocalSigninErrors) {
  ExpectError(svc().Lmr({"signin"}), 1,
              "No account found on this device.\n\nTo sign in to an account: lmr signin --help");
  // Two accounts are stored so that the list in the next error shows its numbering and its order.
  ASSERT_FALSE(svc().SignIn("first").empty());
  ASSERT_FALSE(svc().SignIn("second").empty());
  // The percent sign checks that the name is printed as plain text; used as a printf format it
  // would be misread.
  ExpectError(svc().Lmr({"signin", "100%"}), 1,
              "Account not found: 100%\n\n"
              "   Accounts on this device:\n   \n"
              "      1. first\n"
              "      2. second\n"
              "   \n"
              "To sign in to an account above: lmr signin <subdomain>\n"
              "To sign in to another account:  lmr signin --help");
  // The key has the right prefix but too few characters.
  ExpectError(svc().Lmr({"signin", svc().Address(), svc().Email(), "A3-SHORT"}, {}, "pw\n"), 1,
              "invalid account key v3 length");
}

TEST_F(SigninTest, SignoutEndsTheSessionAndRemovesItsFile) {
  std::string token = svc().SignIn();
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(SessionFiles().size(), 1u);
  // Leaves the signout request as the only entry for the exact comparison below.
  svc().Admin("DELETE", "log");
  RunResult r = svc().Lmr({"signout"}, {{"LMR_SESSION_dev", token}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(TakeRequests(), ElementsAre("PUT /api/v1/session/signout"));
  EXPECT_TRUE(SessionFiles().empty());
  // The variable still holds the token, as it would in a user's shell, but its file is gone. The
  // command therefore fails locally, and so does a second signout.
  ExpectError(svc().Lmr({"get", "account"}, {{"LMR_SESSION_dev", token}}), 1, kNotSignedIn);
  ExpectError(svc().Lmr({"signout"}, {{"LMR_SESSION_dev", token}}), 1, kNotSignedIn);
}

TEST_F(SigninTest, ConcurrentCommandsShareOneSession) {
  std::string token = svc().SignIn();
  ASSERT_FALSE(token.empty());
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < 20; ++i) {
    // The async policy forces a thread per run; the default policy could defer them and run them
    // one after another in get(). Capturing by reference works because token outlives the futures,
    // which are all waited for below.
    runs.push_back(std::async(std::launch::async, [&] {
      return svc().Lmr({"get", "account"}, {{"LMR_SESSION_dev", token}});
    }));
  }
  for (auto& run : runs) {
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(svc().AccountUUID()));
  }
  // One more run after the crowd shows that the overlapping commands left the session file usable.
  RunResult after = svc().Lmr({"get", "account", "--session=" + token});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(SessionFiles().size(), 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace lmr::e2e
