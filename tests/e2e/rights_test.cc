// What a person may do inside their account, as the service enforces it and a user meets it:
// the real lmr binary, run by the demo account's owner and by a colleague without rights, each
// refusal ending in the designed error line and status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr const char* kNotPermitted =
    "Operation not permitted. You do not have the necessary permission to add or update the "
    "item.";
constexpr const char* kAnnEmail = "ann.lee@lumora.test";
constexpr const char* kRavi = "ravi.patel@lumora.test";
constexpr const char* kTom = "tom.appleseed@lumora.test";

// The one error line of a failed command and its status as the shell sees it.
void ExpectCodedError(const RunResult& r, int code, const std::string& text) {
  EXPECT_EQ(r.status, code & 0xff) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ContainsRegex(kErrorLine));
  EXPECT_THAT(r.err, EndsWith("(ERROR) " + std::to_string(code) + ": " + text + "\n")) << r.err;
}

// The demo account signed in twice: as its owner, and as Sam, a colleague in no group.
class RightsTest : public ::testing::Test {
 protected:
  static Service::Options Demo() {
    Service::Options o;
    o.demo = true;
    return o;
  }
  RightsTest() : service_(sandbox_, Demo()) {}
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error();
    owner_ = service_.SignIn("dev");
    sam_ = service_.AddPerson("sam.doe@example.com", "Sam Doe");
    sam_token_ = service_.SignIn("sam", sam_);
    ASSERT_FALSE(owner_.empty() || sam_token_.empty());
  }
  Service& svc() { return service_; }

  RunResult As(const std::string& token, std::vector<std::string> args) {
    return svc().Lmr(std::move(args), {}, token + "\n");
  }
  // The state of the person with this e-mail address, as the owner lists it.
  std::string StateOf(const std::string& email) {
    Json users = Json::parse(As(owner_, {"list", "users"}).out);
    for (const Json& u : users) {
      if (u.value("email", "") == email) return u.value("state", "");
    }
    return "";
  }
  // The demo vault "Family" as the service holds it for the owner.
  Json Family() { return svc().Admin("GET", "vaults?email=" + svc().Email()).Json()[1]; }
  void SetOwnRights(const std::string& vault, std::uint64_t acl) {
    HttpAnswer set = svc().Admin(
        "POST", "acl", {{"vaultUuid", vault}, {"accessorUuid", svc().UserUUID()}, {"acl", acl}});
    ASSERT_EQ(set.status, 200) << set.body;
  }

  Sandbox sandbox_;
  Service service_;
  std::string owner_, sam_token_;
  Service::Person sam_;
};

TEST_F(RightsTest, PeopleCommandsNeedAGroupPermission) {
  // Sam belongs to no group: every change to a colleague is refused and nothing changes.
  const std::vector<std::vector<std::string>> refused = {
      {"suspend", "Ann Lee"},
      {"reactivate", kRavi},
      {"delete", "user", kRavi},
      {"edit", "user", kAnnEmail, "--firstname=Anna"},
      {"edit", "user", kAnnEmail, "--travelmode=on"},
      {"create", "group", "Sam's friends"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    ExpectCodedError(As(sam_token_, args), 403, kNotPermitted);
  }
  EXPECT_EQ(StateOf(kAnnEmail), "A");
  EXPECT_EQ(StateOf(kRavi), "S");
  EXPECT_THAT(As(owner_, {"get", "user", kAnnEmail}).out, HasSubstr("\"firstName\":\"Ann\""));

  // Nobody suspends themselves, not even an owner.
  ExpectCodedError(As(owner_, {"suspend", svc().Email()}), 403, kNotPermitted);

  // As a member of the owners group Sam holds every permission.
  const Json owners = Json::parse(As(owner_, {"get", "group", "Owners"}).out);
  ASSERT_EQ(As(owner_, {"add", sam_.email, owners.value("uuid", "")}).status, 0);
  RunResult suspended = As(sam_token_, {"suspend", "Ann Lee"});
  EXPECT_EQ(suspended.status, 0) << suspended.err;
  EXPECT_EQ(StateOf(kAnnEmail), "S");
}

TEST_F(RightsTest, SuspendedPeopleCannotSignIn) {
  ASSERT_EQ(As(owner_, {"suspend", sam_.email}).status, 0);
  // The running session ended with the suspension; a new sign-in fails like a wrong password.
  ExpectCodedError(As(sam_token_, {"list", "vaults"}), 401, "Not authenticated.");
  const std::vector<std::string> signin = {"signin",        svc().Address(), sam_.email,
                                           sam_.secret_key, "--output=raw",  "--shorthand=sam2"};
  ExpectCodedError(svc().Lmr(signin, {}, svc().Password() + "\n"), 401, "Not authenticated.");

  ASSERT_EQ(As(owner_, {"reactivate", sam_.email}).status, 0);
  RunResult again = svc().Lmr(signin, {}, svc().Password() + "\n");
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(RightsTest, VaultWorkFollowsTheAccessBits) {
  const std::string family = Family().value("uuid", "");
  const std::size_t items = Family()["items"].size();
  // Read only: items open, but nothing is written, trashed, emptied, deleted or granted.
  SetOwnRights(family, 0x20);
  EXPECT_EQ(As(owner_, {"get", "item", "Netflix", "--vault=Family"}).status, 0);
  ExpectCodedError(As(owner_, {"create", "item", "password", R"({"password":"x"})", "--vault=Family"}),
              101, kNotPermitted);
  ExpectCodedError(As(owner_, {"delete", "item", "Netflix", "--vault=Family"}), 101, kNotPermitted);
  ExpectCodedError(As(owner_, {"delete", "trash", "Family"}), 403, kNotPermitted);
  ExpectCodedError(As(owner_, {"delete", "vault", "Family"}), 403, kNotPermitted);
  ExpectCodedError(As(owner_, {"add", sam_.email, "Family"}), 403, kNotPermitted);
  ExpectCodedError(As(owner_, {"remove", kTom, "Family"}), 403, kNotPermitted);
  EXPECT_EQ(Family()["items"].size(), items);

  // Writing items needs the write bit, and no more.
  SetOwnRights(family, 0x20 | 0x40);
  RunResult made =
      As(owner_, {"create", "item", "password", R"({"password":"x"})", "--vault=Family"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Family()["items"].size(), items + 1);
  ExpectCodedError(As(owner_, {"delete", "vault", "Family"}), 403, kNotPermitted);

  // The manage bit opens the rest.
  SetOwnRights(family, 0x20 | 0x40 | 0x2);
  RunResult granted = As(owner_, {"add", sam_.email, "Family"});
  EXPECT_EQ(granted.status, 0) << granted.err;
  RunResult deleted = As(owner_, {"delete", "vault", "Family"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
}

}  // namespace
}  // namespace lmr::e2e
