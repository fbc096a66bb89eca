// The people commands and the activity log, run as an administrator runs them: the real lmr
// binary against a freshly seeded demo account on lmr-devserver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "service.h"
#include "suite.h"

namespace lmr::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Checks listing, showing, editing, suspending, reactivating and deleting people, and paging
// through events, both by what lmr prints and by the requests the service logs. A test runs a
// command through the fixture, takes the logged requests, then reads the account back through
// further commands to see the effect. Those read-backs are logged too, so a test that counts
// requests must take them before reading back, and empty the log again before the next command it
// measures.
class PeopleTest : public SignedInTest {
 protected:
  // A fatal failure in the base SetUp only returns from that function, so it is tested for here
  // before service_ is used. Emptying the log keeps the requests of the setup out of a test's
  // first TakeRequests.
  void SetUp() override {
    SignedInTest::SetUp();
    if (HasFatalFailure()) return;
    service_->Admin("DELETE", "log");
  }

  // The session goes in through the environment, so the argument list is just what the test wrote
  // and checks on missing arguments are not disturbed by a --session flag.
  RunResult Lmr(std::vector<std::string> args) {
    return service_->Lmr(std::move(args), {{"LMR_SESSION_dev", token_}});
  }

  // The paths the service received since the last call, as "METHOD /path?query".
  std::vector<std::string> TakeRequests() {
    // Read first, then empty: the other order would lose the requests. Calling this for its side
    // effect alone discards what earlier commands sent.
    auto paths = service_->RequestPaths();
    service_->Admin("DELETE", "log");
    return paths;
  }

  // Runs a command of its own, so it adds a request to the log. The status is checked with EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  Json Users() {
    RunResult r = Lmr({"list", "users"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }

  // The listed person with this e-mail address, or null.
  Json UserByEmail(const std::string& email) {
    for (const Json& u : Users()) {
      if (u.value("email", "") == email) return u;
    }
    // Null stands for a person who is not listed, which is how the tests confirm a deletion.
    return nullptr;
  }

  // An id of "0" with "older" gives the newest page, so element 0 is then the latest event.
  Json Events(const std::string& id, const std::string& direction) {
    RunResult r = Lmr({"list", "events", id, direction});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }
};

// Tests rename, suspend and delete this person, while others expect her active and named Ann Lee,
// so each needs an account the others have not changed.
constexpr const char* kAnn = "ann.lee@lumora.test";

TEST_F(PeopleTest, ListUsersShowsEveryoneWithEmptyFilters) {
  RunResult r = Lmr({"list", "users"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One request is all that is allowed, and it carries the three filters even though they are
  // empty.
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /api/v1/users?state=&type=&email="));
  EXPECT_THAT(r.out, EndsWith("]\n"));
  Json users = Json::parse(r.out);
  ASSERT_TRUE(users.is_array()) << r.out;
  std::vector<std::string> emails;
  for (const Json& u : users) emails.push_back(u.value("email", ""));
  // The order matters here, with the account's own user first; index 3 below relies on it to mean
  // Ravi Patel, whose suspended state the deletion test needs.
  EXPECT_THAT(emails, ElementsAre(service_->Email(), "tom.appleseed@lumora.test", kAnn,
                                  "ravi.patel@lumora.test", "mia.chen@lumora.test"));
  EXPECT_EQ(users[3].value("state", ""), "S");
  // Every key of the short record is written, in its order.
  EXPECT_THAT(r.out, HasSubstr(R"(,"firstName":"Ann","lastName":"Lee","email":"ann.lee@lumora.test",)"
                               R"("avatar":"","state":"A","type":"R"})"));
}

TEST_F(PeopleTest, GetUserMatchesUUIDAndEmailExactlyAndFullNameWithoutCase) {
  const std::string ann = UserByEmail(kAnn).value("uuid", "");
  ASSERT_FALSE(ann.empty());
  struct Case {
    std::string query;
    bool found;
  };
  const Case cases[] = {
      {ann, true},          {kAnn, true},         {"ann lee", true},
      {"ANN LEE", true},    {"ANN.LEE@lumora.test", false},
      {"Ann  Lee", false},  {"Ann", false},       {"ann.lee", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    RunResult r = Lmr({"get", "user", c.query});
    if (!c.found) {
      ExpectError(r, 1, "User " + c.query + " not found.");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_THAT(r.out, EndsWith("}\n"));
    // MatchesRegex has to match the entire string and the pattern stops at the closing braces, so
    // the final newline is cut off first.
    EXPECT_THAT(r.out.substr(0, r.out.size() - 1), MatchesRegex(R"(\{"uuid":"[a-z0-9]{26}","createdAt":"[^"]+",)"
                                    R"("updatedAt":"[^"]+","lastAuthAt":"0001-01-01T00:00:00Z",)"
                                    R"("email":"ann.lee@lumora.test","firstName":"Ann",.*"pubKey":)"
                                    R"(\{"alg":"RSA-OAEP-256",.*\}\})"));
    EXPECT_EQ(Json::parse(r.out).value("uuid", ""), ann);
  }
  ExpectError(Lmr({"get", "user"}), 1, "Missing argument: <user>");
}

TEST_F(PeopleTest, GetUserKeyFlagsAndTheSignedInUser) {
  // Without an argument, --me prints the signed-in person, never with a vaultAccess list.
  RunResult me = Lmr({"get", "user", "--me"});
  ASSERT_EQ(me.status, 0) << me.err;
  EXPECT_EQ(Json::parse(me.out).value("uuid", ""), service_->UserUUID());
  EXPECT_THAT(me.out, Not(HasSubstr("vaultAccess")));
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /api/v1/account?attrs=users,me"));

  RunResult key = Lmr({"get", "user", "ann lee", "--publickey"});
  ASSERT_EQ(key.status, 0) << key.err;
  Json pub = Json::parse(key.out);
  EXPECT_EQ(pub["pubKey"].value("kty", ""), "RSA");
  const std::string legible = pub.value("fingerprint", "");
  // Eight groups of six hex digits with single spaces between them, 55 characters in all.
  EXPECT_THAT(legible, MatchesRegex("([0-9a-f]{6} ){7}[0-9a-f]{6}"));
  auto requests = TakeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1], MatchesRegex("GET /api/v1/user/[a-z0-9]{26}\\?attrs=pubkey"));

  RunResult fp = Lmr({"get", "user", "ann lee", "--fingerprint"});
  ASSERT_EQ(fp.status, 0) << fp.err;
  // The flag alone prints the same text as the JSON field above, without quotes.
  EXPECT_EQ(fp.out, legible + "\n");

  // Both flags fail after the session is resumed but before the account is fetched.
  TakeRequests();
  // "ann lee" was found just above, so only the pair of flags can be the cause of this failure.
  ExpectError(Lmr({"get", "user", "ann lee", "--publickey", "--fingerprint"}), 1,
              "Only one of --publickey or --fingerprint can be used at once");
  EXPECT_EQ(TakeRequests(), std::vector<std::string>{});
}

TEST_F(PeopleTest, DeleteNeedsASuspendedUser) {
  TakeRequests();
  // An active person is refused by the client: nothing is sent, the argument is named as typed.
  ExpectError(Lmr({"delete", "user", "ANN LEE"}), 1,
              "User must be in suspended state to be deleted. Run `lmr suspend ANN LEE` and try "
              "again");
  // The lookup is the only request; a DELETE here would mean the state was not checked before
  // sending.
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /api/v1/account?attrs=users"));

  RunResult suspended = Lmr({"suspend", kAnn});
  EXPECT_EQ(suspended.status, 0) << suspended.err;
  EXPECT_EQ(suspended.out, "");
  EXPECT_EQ(UserByEmail(kAnn).value("state", ""), "S");

  RunResult reactivated = Lmr({"reactivate", "ann lee"});
  EXPECT_EQ(reactivated.status, 0) << reactivated.err;
  EXPECT_EQ(UserByEmail(kAnn).value("state", ""), "A");

  // She was reactivated above, so she has to be suspended again before the deletion can be
  // accepted.
  ASSERT_EQ(Lmr({"suspend", "Ann Lee"}).status, 0);
  TakeRequests();
  RunResult deleted = Lmr({"delete", "user", "Ann Lee"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  auto requests = TakeRequests();
  // The lookup and the deletion. The size is asserted because the next line indexes the second
  // entry.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1], MatchesRegex("DELETE /api/v1/people/[a-z0-9]{26}"));
  EXPECT_TRUE(UserByEmail(kAnn).is_null());
  ExpectError(Lmr({"get", "user", kAnn}), 1, std::string("User ") + kAnn + " not found.");

  // The demo's suspended person goes at once.
  EXPECT_EQ(Lmr({"delete", "user", "ravi patel"}).status, 0);
  EXPECT_TRUE(UserByEmail("ravi.patel@lumora.test").is_null());

  for (const char* command : {"suspend", "reactivate"}) {
    ExpectError(Lmr({command, "nobody"}), 1, "User nobody not found.");
    ExpectError(Lmr({command}), 1, "Missing argument: <user>");
  }
  ExpectError(Lmr({"delete", "user"}), 1, "Missing argument: <user>");
}

TEST_F(PeopleTest, EditUserSendsTheNameBeforeTheTravelMode) {
  RunResult r = Lmr({"edit", "user", kAnn, "--firstname=Anna", "--travelmode=off"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto requests = TakeRequests();
  // Four steps in a fixed order: find the person, fetch the public key record, send the name, then
  // the travel mode.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], "GET /api/v1/account?attrs=users");
  EXPECT_THAT(requests[1], MatchesRegex("GET /api/v1/user/[a-z0-9]{26}\\?attrs=pubkey"));
  EXPECT_EQ(requests[2], "POST /api/v1/person/name");
  EXPECT_EQ(requests[3], "PUT /api/v1/people/disabletravel");
  Json ann = UserByEmail(kAnn);
  EXPECT_EQ(ann.value("firstName", ""), "Anna");
  // Only --firstname was given, so the last name must survive the change.
  EXPECT_EQ(ann.value("lastName", ""), "Lee");

  // The new name is how the person is found now; travel mode alone sends no name change.
  TakeRequests();
  ASSERT_EQ(Lmr({"edit", "user", "anna lee", "--travelmode=on"}).status, 0);
  auto travel = TakeRequests();
  EXPECT_EQ(travel.back(), "PUT /api/v1/people/enabletravel");
  EXPECT_EQ(std::count(travel.begin(), travel.end(), "POST /api/v1/person/name"), 0);

  // Flag errors reach no server at all.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The value is case-sensitive, so "ON" is refused, and a bare --travelmode is refused even
  // beside a valid --lastname.
  const std::vector<Case> refused = {
      {{"edit", "user"}, "Missing argument: <user>"},
      {{"edit", "user", kAnn}, "The --firstname and/or --lastname and/or --travelmode flag must be used"},
      {{"edit", "user", kAnn, "--travelmode=ON"}, "The --travelmode flag must be either 'on' or 'off'"},
      {{"edit", "user", kAnn, "--lastname=X", "--travelmode"},
       "The --travelmode flag must be either 'on' or 'off'"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    ExpectError(Lmr(c.args), 1, c.message);
  }
  // Nothing has run since the log was last taken except the refused commands, so this one check
  // covers them all.
  EXPECT_EQ(TakeRequests(), std::vector<std::string>{});
  // The flags are valid here, so the lookup is what fails; edit words that differently from get,
  // suspend and reactivate.
  ExpectError(Lmr({"edit", "user", "nobody", "--firstname=X"}), 1,
              "Unable to find user with query nobody");
}

TEST_F(PeopleTest, ListEventsPagesBothWays) {
  // The newest page, newest first, printed without a line break.
  RunResult r = Lmr({"list", "events", "0", "older"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, MatchesRegex(R"(\[\{"eid":[0-9]+,"time":"[^"]+","actorUuid":"[a-z0-9]{26}",)"
                                  R"("action":"[a-z]+".*\}\])"));
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /api/v1/auditevents/0/older"));
  Json newest = Json::parse(r.out);
  ASSERT_EQ(newest.size(), 100u);
  auto ids = [](const Json& page) {
    std::vector<std::int64_t> out;
    for (const Json& e : page) out.push_back(e.value("eid", std::int64_t{0}));
    return out;
  };
  std::vector<std::int64_t> first = ids(newest);
  // Read backwards, a newest-first page is ascending.
  EXPECT_TRUE(std::is_sorted(first.rbegin(), first.rend()));

  // Older from the last of that page continues below it without overlap.
  Json older = Events(std::to_string(first.back()), "older");
  ASSERT_FALSE(older.empty());
  // Ids are consecutive: if the first page ran from 250 down to 151, this one would start at 150.
  EXPECT_EQ(ids(older).front(), first.back() - 1);

  // Newer from an old event runs upwards, oldest first.
  const std::int64_t from = ids(older).back();
  Json newer = Events(std::to_string(from), "newer");
  // The start lies at or below the top of the second page, so the 100 events of the first are all
  // newer and the page must be full.
  ASSERT_EQ(newer.size(), 100u);
  std::vector<std::int64_t> up = ids(newer);
  EXPECT_EQ(up.front(), from + 1);
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));

  // Nothing is newer than the newest event.
  RunResult none = Lmr({"list", "events", std::to_string(first.front()), "newer"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "[]");

  // Unknown words and numbers fall back to older and 0; an ID wraps to its low 32 bits.
  TakeRequests();
  // "NEWER" in capitals is an unknown word. 4294967297 is 2^32 + 1, so its low 32 bits leave 1.
  for (auto args : std::vector<std::vector<std::string>>{{"list", "events", "abc", "NEWER"},
                                                         {"list", "events", "4294967297", "newer"}}) {
    EXPECT_EQ(Lmr(args).status, 0);
  }
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /api/v1/auditevents/0/older",
                                          "GET /api/v1/auditevents/1/newer"));

  ExpectError(Lmr({"list", "events"}), 1, "Missing argument: <eventID>");
  // A negative ID reads as a flag and leaves one argument too few.
  ExpectError(Lmr({"list", "events", "-5", "older"}), 1, "Missing argument: older or newer");
}

TEST_F(PeopleTest, ActionsOnPeopleAndVaultsAreLogged) {
  const std::string ann = UserByEmail(kAnn).value("uuid", "");
  // One command, two events: the rename is logged first, then the travel mode.
  ASSERT_EQ(Lmr({"edit", "user", kAnn, "--lastname=Lee-Park", "--travelmode=on"}).status, 0);
  ASSERT_EQ(Lmr({"suspend", kAnn}).status, 0);
  Json latest = Events("0", "older");
  ASSERT_GE(latest.size(), 3u);
  std::vector<std::string> actions;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(latest[i].value("actorUuid", ""), service_->UserUUID());
    EXPECT_EQ(latest[i].value("objectType", ""), "user");
    EXPECT_EQ(latest[i].value("objectUuid", ""), ann);
    actions.push_back(latest[i].value("action", ""));
  }
  // Newest first, so the actions come in the reverse of the order they were done.
  EXPECT_THAT(actions, ElementsAre("suspend", "travelon", "rename"));
  // Index 2 is the rename; its extra text is the full new name, including the unchanged first
  // name.
  EXPECT_EQ(latest[2].value("auxInfo", ""), "Ann Lee-Park");

  // Vault operations are logged as well.
  RunResult made = Lmr({"create", "vault", "Logged"});
  ASSERT_EQ(made.status, 0) << made.err;
  Json vault = Events("0", "older")[0];
  EXPECT_EQ(vault.value("action", ""), "create");
  EXPECT_EQ(vault.value("objectType", ""), "vault");
  // The two defaults differ, so a uuid missing on both sides cannot pass as a match.
  EXPECT_EQ(vault.value("objectUuid", ""), Json::parse(made.out).value("uuid", "-"));

  // So are group changes and grants.
  RunResult group = Lmr({"create", "group", "Logged"});
  ASSERT_EQ(group.status, 0) << group.err;
  // The page is fetched anew, since element 0 must now be the group and no longer the vault.
  Json created = Events("0", "older")[0];
  EXPECT_EQ(created.value("action", ""), "create");
  EXPECT_EQ(created.value("objectType", ""), "group");
  EXPECT_EQ(created.value("objectUuid", ""), Json::parse(group.out).value("uuid", "-"));
}

}  // namespace
}  // namespace lmr::e2e
