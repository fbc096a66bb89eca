// Provisioning a user end to end: a manager creates the user, the person accepts the invitation
// and signs in with the printed credentials, the manager confirms, and the person then reads the
// personal vault and the vaults granted during provisioning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "service.h"
#include "suite.h"
#include "testutil/regex.h"

namespace lmr::e2e {
namespace {

using ::testing::HasSubstr;

constexpr const char* kNewPerson = "ann.lee@example.com";

class ProvisioningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    token_ = svc().SignIn("dev");
    ASSERT_FALSE(token_.empty());
  }

  Service& svc() { return *service_; }

  // The groups and the team vault that provisioning needs, with the signed-in manager in them.
  void Provisioned() {
    HttpAnswer a = svc().Admin("POST", "provisioning", {{"email", svc().Email()}});
    ASSERT_EQ(a.status, 200) << a.body;
  }

  // lmr with beta commands on, as the manager unless a session token is given. The token is
  // piped, so the command line holds only the command's own arguments.
  RunResult Beta(std::vector<std::string> args, const std::string& token = "") {
    return svc().Lmr(std::move(args), {{"LMR_ENABLE_BETA", "true"}},
                     (token.empty() ? token_ : token) + "\n");
  }

  // accept user runs without a session.
  RunResult Accept(std::vector<std::string> args) {
    args.insert(args.begin(), {"accept", "user"});
    return svc().Lmr(std::move(args), {{"LMR_ENABLE_BETA", "true"}});
  }

  // Creates the user; answers its printed record.
  Json CreateUser(const std::string& email, const std::string& first, const std::string& last) {
    RunResult r = Beta({"create", "user", email, first, last});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\n"));
    return Json::parse(r.out);
  }

  // The invitation the service would have mailed: {"uuid","token","state"}.
  Json Invitation(const std::string& email) {
    return svc().Admin("GET", "invitation?email=" + email).Json();
  }

  std::vector<std::string> VaultNames(const std::string& token) {
    RunResult r = Beta({"list", "vaults"}, token);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    auto list = Json::parse(r.out);
    if (!list.is_array()) return names;
    for (const auto& v : list) names.push_back(v.value("name", ""));
    return names;
  }

  static bool HasVault(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  Sandbox sandbox_;
  std::optional<Service> service_;
  std::string token_;
};

TEST_F(ProvisioningTest, CreateAcceptSignInConfirmThenTheUserReadsTheirVaults) {
  Provisioned();
  Json user = CreateUser(kNewPerson, "Ann", "Lee");
  ASSERT_TRUE(user.is_object());
  EXPECT_EQ(user.value("email", ""), kNewPerson);
  EXPECT_EQ(user.value("firstName", ""), "Ann");
  EXPECT_EQ(user.value("language", ""), "en");
  EXPECT_TRUE(user.contains("pubKey"));
  // The manager reaches the provisional vault through the provision managers' group.
  EXPECT_TRUE(HasVault(VaultNames(""), "Ann Lee's Personal Vault"));

  // Not yet accepted: nothing to confirm.
  ExpectError(Beta({"confirm", "user", kNewPerson}), 1, "User is not in a state that can be confirmed.");

  Json invite = Invitation(kNewPerson);
  ASSERT_EQ(invite.value("uuid", ""), user.value("uuid", ""));
  const std::string invite_token = invite.value("token", "");
  ASSERT_FALSE(invite_token.empty());
  RunResult accepted = Accept({kNewPerson, user.value("uuid", ""), invite_token, svc().Address()});
  ASSERT_EQ(accepted.status, 0) << accepted.err;
  auto m = testutil::RegexMatch(
      accepted.out,
      "Master Password: ([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\n"
      "Secret Key: (A3-[2-9A-HJ-NP-TV-Z]{6}-[2-9A-HJ-NP-TV-Z]{6}(-[2-9A-HJ-NP-TV-Z]{5}){4})\n");
  ASSERT_FALSE(m.empty()) << accepted.out;
  const std::string password = m[1], secret_key = m[2];
  // An invitation is good once.
  EXPECT_NE(Accept({kNewPerson, user.value("uuid", ""), invite_token, svc().Address()}).status, 0);

  RunResult signin = svc().Lmr(
      {"signin", svc().Address(), kNewPerson, secret_key, "--output=raw", "--shorthand=ann"}, {},
      password + "\n");
  ASSERT_EQ(signin.status, 0) << signin.err;
  ASSERT_EQ(signin.out.size(), 44u) << signin.out;
  const std::string ann = signin.out.substr(0, 43);

  RunResult confirmed = Beta({"confirm", "user", "ANN LEE"});
  EXPECT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_EQ(confirmed.out, "");
  ExpectError(Beta({"confirm", "user", kNewPerson}), 1, "User is already in active state.");

  // The person opens the personal vault and the team vault with their own keys.
  std::vector<std::string> names = VaultNames(ann);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Personal", "Team"}));
  RunResult personal = Beta({"get", "vault", "Personal"}, ann);
  EXPECT_EQ(personal.status, 0) << personal.err;
  EXPECT_THAT(personal.out, HasSubstr("\"type\":\"P\""));
  EXPECT_THAT(personal.out, HasSubstr("Your individual vault for all your Personal items."));
  RunResult wiki = Beta({"get", "item", "Team Wiki"}, ann);
  EXPECT_EQ(wiki.status, 0) << wiki.err;
  EXPECT_THAT(wiki.out, HasSubstr("wiki-Pass-42"));
}

TEST_F(ProvisioningTest, DesignedArgumentAndStateErrors) {
  Provisioned();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"create", "user"}, "Missing argument: <emailaddress>"},
      {{"create", "user", "bo@example.com"}, "Missing argument: <firstname>"},
      {{"create", "user", "bo@example.com", "Bo"}, "Missing argument: <lastname>"},
      {{"confirm", "user"}, "Missing argument: <user>"},
      {{"confirm", "user", "nobody@example.com"}, "User nobody@example.com not found."},
      {{"confirm", "user", "jo.doe@example.com"}, "User is already in active state."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectError(Beta(c.args), 1, c.message);
  }
  struct AcceptCase {
    std::vector<std::string> args;
    std::string message;
  } accept_cases[] = {
      {{}, "Missing argument: <email>"},
      {{kNewPerson}, "Missing argument: <uuid>"},
      {{kNewPerson, "uuid"}, "Missing argument: <token>"},
      {{kNewPerson, "uuid", "token", "--url=x"}, "Missing argument: <url>"},
  };
  for (const AcceptCase& c : accept_cases) {
    SCOPED_TRACE(c.message);
    ExpectError(Accept(c.args), 1, c.message);
  }
}

TEST_F(ProvisioningTest, AcceptWithAWrongTokenPrintsNoCredentials) {
  Provisioned();
  Json user = CreateUser(kNewPerson, "Ann", "Jones");
  ASSERT_TRUE(user.is_object());
  RunResult r = Accept({kNewPerson, user.value("uuid", ""), "not-the-token", svc().Address()});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("The invitation is not valid."));
  EXPECT_TRUE(HasVault(VaultNames(""), "Ann Jones' Personal Vault"));
}

TEST_F(ProvisioningTest, LanguageFlagIsSentAsGiven) {
  Provisioned();
  struct Case {
    std::string email, flag, want;
  } cases[] = {{"fr@example.com", "--language=fr", "fr"}, {"empty@example.com", "--language", ""}};
  for (const Case& c : cases) {
    RunResult r = Beta({"create", "user", c.email, "Al", "Bee", c.flag});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out).value("language", "?"), c.want);
  }
}

// Without a provision managers' group nobody can hold the escrow: nothing is sent.
TEST_F(ProvisioningTest, CreateUserNeedsAProvisionManagersGroup) {
  ExpectError(Beta({"create", "user", kNewPerson, "Ann", "Lee"}), 1,
              "user provisioning failed, no provision managers group found");
  for (const std::string& path : svc().RequestPaths()) {
    EXPECT_THAT(path, ::testing::Not(HasSubstr("/provision/")));
  }
}

}  // namespace
}  // namespace lmr::e2e
