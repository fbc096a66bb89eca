/*
 * Runs group lookups against testing::FakeService and checks both the result and the exact
 * requests made, then checks permission changes on records in memory. A test fills the service's
 * answers by request target; a target without an answer gets a 404, which is how a missing group
 * is played. The service's client sends one request at a time, so `received` can be compared in
 * order.
 */
#include "server/action/groups.h"

#include <gtest/gtest.h>

#include "server/errors/errors.h"
#include "server/model/group.h"
#include "testutil/fake_service.h"

namespace lmr::action {
namespace {

// 26 lower-case letters and digits, enough to be taken for a group UUID although it reads like a
// name.
constexpr const char* kUUIDShaped = "developers0000000000000000";

std::string GroupJson(const std::string& uuid, const std::string& name) {
  model::Group g;
  g.UUID = uuid;
  g.Name = name;
  g.Type = "U";
  return json::Marshal(g);
}

TEST(FindGroups, AUUIDShapedQueryIsFetchedAndNeverComparedWithNames) {
  testing::FakeService service;
  // A group whose name looks like a UUID is not found by that name.
  service.answers["/api/v1/account?attrs=groups"] =
      "{\"groups\":[" + GroupJson("g1", kUUIDShaped) + "]}";
  // No answer is set for the group itself yet, so the fetch fails. The request list then shows
  // that the account, which does hold a group of this name, was not consulted.
  auto missing = action::FindGroups(service.client, kUUIDShaped);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(errors::ErrNotFound()));
  EXPECT_EQ(service.received,
            std::vector<std::string>{"GET /api/v1/group/developers0000000000000000?attrs=pubkey"});

  service.answers["/api/v1/group/developers0000000000000000?attrs=pubkey"] =
      GroupJson(kUUIDShaped, "Developers");
  auto found = action::FindGroups(service.client, kUUIDShaped);
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->at(0).Name, "Developers");
}

TEST(FindGroups, NamesMatchUnderCaseFoldingInAccountOrderEachFetchedAgain) {
  testing::FakeService service;
  service.answers["/api/v1/account?attrs=groups"] =
      "{\"groups\":[" + GroupJson("g1", "Straße") + "," + GroupJson("g2", "Other") + "," +
      GroupJson("g3", "STRASSE") + "," + GroupJson("g4", "strasse") + "]}";
  // g3 is left out on purpose and makes the first lookup fail. g1 has an answer although it must
  // not match: if it did, it would show up as an extra result in the second lookup.
  service.answers["/api/v1/group/g4?attrs=pubkey"] = GroupJson("g4", "strasse");
  service.answers["/api/v1/group/g1?attrs=pubkey"] = GroupJson("g1", "Straße");

  // Simple case folding leaves "ß" alone, so only the ASCII spellings match each other.
  auto found = action::FindGroups(service.client, "Strasse");
  ASSERT_FALSE(found.has_value()) << "g3 was listed but is gone: the lookup must fail";
  EXPECT_TRUE(found.error().Is(errors::ErrNotFound()));

  service.answers["/api/v1/group/g3?attrs=pubkey"] = GroupJson("g3", "STRASSE");
  // Drops the requests of the failed lookup, so the comparison below covers the second one alone.
  service.received.clear();
  found = action::FindGroups(service.client, "Strasse");
  ASSERT_TRUE(found.has_value()) << found.error().Message();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->at(0).UUID, "g3");
  EXPECT_EQ(found->at(1).UUID, "g4");
  EXPECT_EQ(service.received, (std::vector<std::string>{"GET /api/v1/account?attrs=groups",
                                                         "GET /api/v1/group/g3?attrs=pubkey",
                                                         "GET /api/v1/group/g4?attrs=pubkey"}));

  service.received.clear();
  found = action::FindGroups(service.client, "nobody");
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
  // The single request is the account's group list; with no name matched, no group is fetched.
  EXPECT_EQ(service.received.size(), 1u);
}

TEST(AddGroupPermission, OnlyASingleProvisionPeopleIsAdded) {
  struct Case {
    const char* value;
    const char* error;  // empty: added
  } cases[] = {
      {"ProvisionPeople", ""},
      {"ProvisionPeople,ViewPeople",
       "Adding multiple permissions is not yet supported, please run multiple commands to add "
       "multiple permissions"},
      {",", "Adding multiple permissions is not yet supported, please run multiple commands to "
            "add multiple permissions"},
      {"ViewPeople", "Adding the ViewPeople permission is not yet supported"},
      {"provisionpeople", "Adding the provisionpeople permission is not yet supported"},
      {"", "Adding the  permission is not yet supported"},
  };
  // Each case starts from a new record, so a bit added by one cannot hide a failure in the next.
  for (const Case& c : cases) {
    model::Group g;
    // Two bits are set beforehand to show that success keeps them and a refusal leaves the value
    // as it was.
    g.Permissions = 0x4 | 0x100;
    Status st = AddGroupPermission(g, c.value);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(st.has_value()) << c.value;
      // The new bit is 0x10000000000, or 2 to the 40th, so the permissions need a type wider than
      // 32 bits.
      EXPECT_EQ(g.Permissions, 0x4 | 0x100 | 0x10000000000) << c.value;
    } else {
      ASSERT_FALSE(st.has_value()) << c.value;
      EXPECT_EQ(st.error().Message(), c.error);
      EXPECT_EQ(g.Permissions, 0x4u | 0x100u) << c.value;
    }
  }
}

}  // namespace
}  // namespace lmr::action
