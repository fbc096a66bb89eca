/*
 * Checks the account model on small hand-made inputs: the text for a list of attributes, the type
 * letters, the JSON written after a read, and the lookups of groups and vaults. Tests that start
 * from JSON stop at a failed read, because the lines after it dereference the result.
 */
#include "server/model/account.h"

#include <gtest/gtest.h>

#include "testutil/json_doc.h"

namespace lmr::model {
namespace {

TEST(AccountAttrStringTest, NamesJoinedInOrder) {
  using A = AccountAttr;
  struct Case {
    std::vector<AccountAttr> attrs;
    std::string want;
  };
  // The place of the nameless value 42 matters: in front it leaves just "me", at the end the
  // separator stays and gives "me,".
  const std::vector<Case> cases = {
      {{}, ""},
      {{A::kMe, A::kGroups, A::kVaults}, "me,groups,vaults"},
      {{A::kUsers, A::kGroups}, "users,groups"},
      {{A::kUserFlags, A::kSettings}, "user_flags,settings"},
      // A value outside the table has no name; a separator left in front is removed.
      {{static_cast<A>(42), A::kMe}, "me"},
      {{A::kMe, static_cast<A>(42)}, "me,"},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountAttrString(c.attrs), c.want);
}

TEST(AccountInfoTest, TypeLettersAndUnknownTypes) {
  struct Case {
    const char* type;
    AccountType want;
  };
  // "b" shows that case counts, and "BB" that the whole text is compared, not just its first
  // letter.
  for (const Case& c : {Case{"B", AccountType::kBusiness}, Case{"F", AccountType::kFamily},
                        Case{"I", AccountType::kIndividual}, Case{"U", AccountType::kUnknown},
                        Case{"b", AccountType::kUnknown}, Case{"", AccountType::kUnknown},
                        Case{"BB", AccountType::kUnknown}}) {
    AccountInfo info;
    info.Type = c.type;
    EXPECT_EQ(info.GetAccountType(), c.want) << c.type;
  }
}

TEST(AccountInfoTest, StringLeavesOutWhatWasNotRequested) {
  auto info = json::Unmarshal<AccountInfo>(
      R"({"uuid":"A","type":"B","state":"A","createdAt":"2024-01-02T03:04:05Z","name":"<Team>",)"
      R"("attrVersion":2,"userVersion":3,"language":"en","avatar":"","baseAvatarURL":"u",)"
      R"("baseAttachmentURL":"v","unknown":1,"groups":[]})");
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->String(),
            R"({"uuid":"A","type":"B","state":"A","createdAt":"2024-01-02T03:04:05Z",)"
            R"("name":"\u003cTeam\u003e","attrVersion":2,"userVersion":3,"language":"en",)"
            R"("avatar":"","baseAvatarURL":"u","baseAttachmentURL":"v"})");
}

TEST(AccountInfoTest, FindGroupByTypeTakesTheFirstExactMatch) {
  AccountInfo info;
  // g2 and g3 share type "R", so getting g2 shows that the first match wins, unlike
  // FindGroupByUUID, which takes the last.
  info.Groups = {testutil::ToBox({{"uuid", "g1"}, {"type", "A"}}),
                 testutil::ToBox({{"uuid", "g2"}, {"type", "R"}}),
                 testutil::ToBox({{"uuid", "g3"}, {"type", "R"}})};
  auto g = info.FindGroupByType("R");
  ASSERT_TRUE(g);
  EXPECT_EQ(testutil::FromLibrary(*g)["uuid"], "g2");
  EXPECT_FALSE(info.FindGroupByType("r"));
}

TEST(AccountOverviewTest, FindVaultAndCommaText) {
  // v2 has no attrVersion or accessVersion, so missing keys must not fail the read.
  auto overview = json::Unmarshal<AccountOverview>(
      R"({"notifier":"n","accountVersion":1,"vaults":[{"uuid":"v1","attrVersion":1,)"
      R"("contentVersion":7,"accessVersion":1},{"uuid":"v2","contentVersion":9}],)"
      R"("userOverview":{"permissions":-1},"billingOverview":{"status":"A","storageUsed":5}})");
  ASSERT_TRUE(overview) << overview.error().Message();
  EXPECT_EQ(overview->CommaText(), "v1,v2");
  auto v2 = overview->FindVault("v2");
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->ContentVersion, 9u);
  EXPECT_FALSE(overview->FindVault("v3"));
  EXPECT_EQ(overview->UserOverview.Permissions, -1);
  EXPECT_EQ(overview->BillingOverview.Status, "A");
}

}  // namespace
}  // namespace lmr::model
