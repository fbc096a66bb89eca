#include "server/model/user.h"

#include <gtest/gtest.h>

#include "testutil/json_doc.h"

namespace lmr::model {
namespace {

AccountInfo AccountWith(std::initializer_list<const char*> users) {
  AccountInfo a;
  for (const char* u : users) a.Users.push_back(testutil::ToBox(testutil::Json::parse(u)));
  return a;
}

TEST(UserMatchTest, UUIDAndEmailExactFullNameFolded) {
  User u;
  u.UUID = "aaaaaaaaaaaaaaaaaaaaaaaaaa";
  u.Email = "ann.lee@example.test";
  u.FirstName = "Ann";
  u.LastName = "Lee";
  struct Case {
    const char* query;
    bool want;
  };
  const Case cases[] = {
      {"aaaaaaaaaaaaaaaaaaaaaaaaaa", true},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAA", false},  // UUIDs compare byte for byte
      {"ann.lee@example.test", true},
      {"Ann.Lee@example.test", false},  // no case folding for e-mail addresses
      {"ann lee", true},
      {"ANN LEE", true},
      {"Ann  Lee", false},  // one space exactly
      {" Ann Lee", false},  // no trimming
      {"Ann", false},       // no prefixes
      {"ann.lee", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(u.Match(c.query), c.want) << c.query;

  // Simple case folding reaches beyond ASCII, but does not expand ß to ss.
  User g;
  g.FirstName = "Jörg";
  g.LastName = "Straße";
  EXPECT_TRUE(g.Match("JÖRG STRAßE"));
  EXPECT_FALSE(g.Match("jörg strasse"));
}

TEST(UserMatchTest, FindUserTakesTheFirstMatchInListOrder) {
  AccountInfo a = AccountWith({
      R"({"uuid":"u1","email":"x@example.test","firstName":"Sam","lastName":"Doe"})",
      R"({"uuid":"u2","email":"sam.doe@example.test","firstName":"sam","lastName":"doe"})",
  });
  auto first = FindUser(a, "SAM DOE");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->UUID, "u1");
  auto byEmail = FindUser(a, "sam.doe@example.test");
  ASSERT_TRUE(byEmail && *byEmail);
  EXPECT_EQ((*byEmail)->UUID, "u2");
  auto none = FindUser(a, "nobody");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // A listed user that cannot be read is an error, not a silent miss.
  EXPECT_FALSE(FindUser(AccountWith({R"({"uuid":7})"}), "x").has_value());
}

TEST(UserRecordTest, MembershipsAndVaultAccessByExactUUID) {
  auto u = json::Unmarshal<User>(
      R"({"uuid":"u","memberships":[{"groupUuid":"g1"}],"vaultAccess":[{"vaultUuid":"v1"}]})");
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->BelongsToGroup("g1"));
  EXPECT_FALSE(u->BelongsToGroup("G1"));
  EXPECT_TRUE(u->HasAccessToVault("v1"));
  EXPECT_FALSE(u->HasAccessToVault("v2"));
}

TEST(UserRecordTest, WrittenKeys) {
  // A user with no lists leaves them out, but always writes its times and public key.
  User u;
  u.UUID = "u";
  u.State = "A";
  EXPECT_EQ(json::Marshal(u),
            R"({"uuid":"u","createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z",)"
            R"("lastAuthAt":"0001-01-01T00:00:00Z","email":"","firstName":"","lastName":"",)"
            R"("attrVersion":0,"keysetVersion":0,"state":"A","type":"","avatar":"",)"
            R"("language":"","accountKeyFormat":"","accountKeyUuid":"","pubKey":{"alg":"",)"
            R"("ext":false,"e":"","n":"","key_ops":[],"kty":"","kid":""}})");

  // A person built from a user keeps the user's fields, zeroes the rest and writes absent
  // lists as null.
  u.Avatar = "";
  u.FirstName = "Ann";
  u.AttrVersion = 3;
  Person p = PersonFromUser(u);
  EXPECT_EQ(json::Marshal(p),
            R"({"uuid":"u","createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z",)"
            R"("lastAuthAt":"0001-01-01T00:00:00Z","attrVersion":3,"keysetVersion":0,)"
            R"("state":"A","type":"","newsletterPrefs":0,"preferences":0,"firstName":"Ann",)"
            R"("lastName":"","email":"","language":"","pubKey":{"alg":"","ext":false,"e":"",)"
            R"("n":"","key_ops":[],"kty":"","kid":""},"memberships":null,"vaultAccess":null,)"
            R"("keysets":null,"devices":null,"activities":null,"combinedPermissions":0,)"
            R"("hasMFAEnabled":false})");
}

TEST(UserAttrStringTest, NamesJoinedInOrder) {
  using A = UserAttr;
  EXPECT_EQ(UserAttrString({}), "");
  EXPECT_EQ(UserAttrString({A::kPubKey}), "pubkey");
  EXPECT_EQ(UserAttrString({A::kGroups, A::kVaultAccess, A::kDevices, A::kActivities}),
            "groups,vault-access,devices,activities");
  EXPECT_EQ(UserAttrString({static_cast<A>(9), A::kPubKey}), "pubkey");
}

}  // namespace
}  // namespace lmr::model
