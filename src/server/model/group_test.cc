/*
 * Checks the group record and its helpers: the exact JSON of a nearly empty group, a round trip
 * with the optional fields filled, the permission bits, the lookups with duplicates, and the form
 * of a client UUID.
 */
#include "server/model/group.h"

#include <gtest/gtest.h>

namespace lmr::model {
namespace {

TEST(GroupRecord, KeysInOrderOptionalOnesOmittedRecoverableKeySetAlwaysWritten) {
  Group g;
  g.UUID = "g1";
  g.Type = "U";
  g.Name = "Dev";
  g.Permissions = kPermissionProvisionPeople;
  std::string text = json::Marshal(g);
  // Compares only the part before the nested key set. Without that key, find would give npos and
  // the closing brace would make the comparison fail. The permissions number is 1 shifted by 40.
  EXPECT_EQ(text.substr(0, text.find(",\"recoverableKeyset\"")),
            R"({"uuid":"g1","type":"U","name":"Dev","desc":"",)"
            R"("createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z",)"
            R"("activeKeysetUuid":"","attrVersion":0,"state":"","permissions":1099511627776)");
  EXPECT_NE(text.find(",\"recoverableKeyset\":{\"uuid\":\"\""), std::string::npos) << text;

  g.Avatar = "a.png";
  // An empty message is enough: the optional is set, so "pubKey" is written and must be present
  // after the read.
  g.PubKey = jwk::PubKeyMsg{};
  g.Memberships.resize(1);
  g.Memberships[0].MemberUUID = "u1";
  g.VaultAccess.resize(1);
  g.VaultAccess[0].VaultUUID = "v1";
  auto back = json::Unmarshal<Group>(json::Marshal(g));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // Comparing the two texts covers every field that JsonFields lists.
  EXPECT_EQ(json::Marshal(*back), json::Marshal(g));
  EXPECT_EQ(back->Memberships.at(0).MemberUUID, "u1");
  EXPECT_TRUE(back->PubKey.has_value());
}

TEST(GroupPermissionBit, NamesAreExactAndBitsAreThoseOfTheTable) {
  struct Case {
    const char* name;
    // The expected values are masks: position 8 gives 0x100 and position 17 gives 0x20000.
    // "ProvisionPeople" lies above the low 32 bits.
    std::optional<std::uint64_t> bit;
  } cases[] = {
      {"Recover", 0x100},
      {"ViewVaults", 0x20000},
      {"CreateVault", 0x80000},  // bit 18 is skipped
      {"ManageGroups", 0x800000},
      {"ManageBilling", 0x80000000},
      {"ProvisionPeople", 0x10000000000},
      {"provisionpeople", std::nullopt},
      {"ProvisionPeople ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupPermissionBit(c.name), c.bit) << c.name;
}

TEST(GroupLookup, ExactMatchesAndTheLastOneWins) {
  // Groups 0 and 2 share UUID and name, so only Desc tells which one was found.
  std::vector<Group> groups(3);
  groups[0].UUID = "a";
  groups[0].Name = "Dev";
  groups[1].UUID = "b";
  groups[1].Name = "dev";
  groups[2].UUID = "a";
  groups[2].Name = "Dev";
  groups[2].Desc = "second";
  EXPECT_EQ(FindGroupByName(groups, "Dev")->Desc, "second");
  EXPECT_EQ(FindGroupByName(groups, "dev")->UUID, "b");
  EXPECT_FALSE(FindGroupByName(groups, "DEV").has_value());
  EXPECT_EQ(FindGroupByUUID(groups, "a")->Desc, "second");
  EXPECT_FALSE(FindGroupByUUID(groups, "A").has_value());

  EXPECT_TRUE(IsGroupUUID("abcdefghijklmnopqrstuvwxy0"));
  // In turn: 25 characters, 27 characters, an upper-case letter, and a hyphen in place of the last
  // digit.
  for (const char* not_uuid : {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy01",
                               "Abcdefghijklmnopqrstuvwxy0", "abcdefghijklmnopqrstuvwxy-"}) {
    EXPECT_FALSE(IsGroupUUID(not_uuid)) << not_uuid;
  }
}

}  // namespace
}  // namespace lmr::model
