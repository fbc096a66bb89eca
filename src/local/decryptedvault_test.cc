/*
 * Checks which sealed vault key gets picked when a vault is opened, and what can then be done with
 * the opened vault. The opening tests put access records for one of two fixture key sets on a
 * vault and open it as the holder of the first set. The sealing test goes on to change the
 * attributes, encrypt, and open the result again. The read-access and query tests involve no keys:
 * they fill DecryptedVault by hand with just the fields under test.
 */
#include "local/decryptedvault.h"

#include <gtest/gtest.h>

#include "testutil/vault_fixture.h"

namespace lmr::local {
namespace {

using testing::AccessFor;
using testing::SealedVault;
using testing::TwoKeySets;

// The caller holds only the first key set; the second stands for someone else's.
crypto::KeySets Mine() { return {TwoKeySets()[0]}; }
const crypto::KeySet& Theirs() { return TwoKeySets()[1]; }

TEST(DecryptVault, ChoosesTheAccessRecordTheCallerCanOpen) {
  auto key = *crypto::NewRandomSymmetricKey();
  // The attributes are sealed under `key`, so picking a record that holds this one makes the
  // opening fail instead of passing unnoticed.
  auto wrong = *crypto::NewRandomSymmetricKey();  // sealed where the caller must not look
  const auto& mine = TwoKeySets()[0];

  struct Case {
    const char* name;
    std::optional<model::VaultAccess> combined;
    std::vector<model::VaultAccess> access;
    bool opens;
  };
  // In the first case the caller can open both records, so it passes only if the combined one is
  // preferred. In the second the search skips a combined record and a list entry sealed for the
  // other key set, takes the entry with `key`, and must stop before the last entry.
  const Case cases[] = {
      {"combined record of the caller",
       AccessFor(mine, key, 0x20),
       {AccessFor(mine, wrong, 0)},
       true},
      {"combined record of another falls back to the list",
       AccessFor(Theirs(), wrong, 0x20),
       {AccessFor(Theirs(), wrong, 0), AccessFor(mine, key, 0), AccessFor(mine, wrong, 0)},
       true},
      {"no combined record, first usable list entry",
       std::nullopt,
       {AccessFor(mine, key, 0), AccessFor(mine, wrong, 0)},
       true},
      {"nothing usable", AccessFor(Theirs(), key, 0x20), {AccessFor(Theirs(), key, 0)}, false},
      {"no records at all", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::Vault vault = SealedVault(key, "vaultuuid", "Work");
    vault.ContentVersion = 4;
    vault.GroupUUIDs = {"g"};
    vault.CombinedAccess = c.combined;
    vault.Access = c.access;
    auto opened = DecryptVault(vault, Mine());
    if (!c.opens) {
      ASSERT_FALSE(opened);
      // The message carries the vault's own UUID and is the same whether there were unusable
      // records or none.
      EXPECT_EQ(opened.error().Message(), "Unable to decrypt vault with UUID vaultuuid");
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_EQ(opened->Attrs.Name, "Work");
    // The key id tells the chosen key from `wrong`.
    EXPECT_EQ(opened->Key.KID, key.KID);
    // Fields that play no part in opening must still arrive in Sealed, because Encrypt builds its
    // result from that record.
    EXPECT_EQ(opened->Sealed.ContentVersion, 4u);
    EXPECT_EQ(opened->Sealed.GroupUUIDs, std::vector<std::string>{"g"});
    EXPECT_EQ(opened->Sealed.Access.size(), c.access.size());
  }
}

TEST(DecryptVault, OpeningErrorsComeBackUnchanged) {
  auto key = *crypto::NewRandomSymmetricKey();
  const auto& mine = TwoKeySets()[0];

  model::Vault bad_attrs = SealedVault(key, "v", "x");
  // This decrypts properly under the right key, so the failure comes from reading a JSON list as
  // attributes.
  bad_attrs.EncAttrs = *key.Encrypt(ToBytes("[1,2]"));
  bad_attrs.Access = {AccessFor(mine, key, 0)};
  EXPECT_FALSE(DecryptVault(bad_attrs, Mine()));

  // A vault key sealed under another vault key's id does not open the attributes.
  model::Vault other_key = SealedVault(*crypto::NewRandomSymmetricKey(), "v", "x");
  other_key.Access = {AccessFor(mine, key, 0)};
  EXPECT_FALSE(DecryptVault(other_key, Mine()));

  model::Vault garbled = SealedVault(key, "v", "x");
  garbled.Access = {AccessFor(mine, key, 0)};
  // The record still names the caller's key set as its sealer, so it is chosen, and the failure
  // comes from opening the vault key itself.
  garbled.Access[0].EncVaultKey.Data = "AAAA";
  EXPECT_FALSE(DecryptVault(garbled, Mine()));
}

TEST(DecryptVault, EncryptSealsTheAttributesAnew) {
  auto key = *crypto::NewRandomSymmetricKey();
  model::Vault vault = SealedVault(key, "v", "Old");
  vault.Access = {AccessFor(TwoKeySets()[0], key, 0x20)};
  auto opened = DecryptVault(vault, Mine());
  ASSERT_TRUE(opened);

  // A number where a string belongs is a parse error, and the name read next must still be the old
  // one.
  EXPECT_FALSE(opened->UpdateAttrsData("{\"name\":5}"));
  EXPECT_EQ(opened->Attrs.Name, "Old");
  // The new JSON has no "desc", which therefore ends up empty: the update replaces the attributes
  // whole and does not merge.
  ASSERT_TRUE(opened->UpdateAttrsData(R"({"uuid":"v","name":"New","type":"U","color":"red"})"));
  EXPECT_EQ(opened->Attrs.String(),
            R"({"uuid":"v","name":"New","type":"U","desc":"","color":"red"})");

  auto sealed = opened->Encrypt();
  ASSERT_TRUE(sealed);
  // A differing IV shows that the attributes were encrypted again and not carried over.
  EXPECT_NE(sealed->EncAttrs->IV, vault.EncAttrs->IV);
  // The access records must survive sealing, since they hold the sealed vault key needed to open
  // the result below.
  EXPECT_EQ(json::Marshal(sealed->Access), json::Marshal(vault.Access));
  auto again = DecryptVault(*sealed, Mine());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Attrs.Name, "New");
}

TEST(VaultAttrs, EmptyColorAndAvatarLeaveFourKeys) {
  // The values follow the field order UUID, Name, Type, Desc, Color, Avatar. An empty Desc is
  // still printed, while the last two are left out.
  VaultAttrs attrs{"u", "n", "U", "", "", ""};
  EXPECT_EQ(attrs.String(), R"({"uuid":"u","name":"n","type":"U","desc":""})");
  EXPECT_EQ(ToString(attrs.ToBytes()), attrs.String());
}

TEST(DecryptedVault, ReadAccessComesFromTheCombinedRecordFirst) {
  auto with_acl = [](std::uint64_t acl) {
    model::VaultAccess a;
    a.ACL = acl;
    return a;
  };
  struct Case {
    std::optional<model::VaultAccess> combined;
    std::vector<model::VaultAccess> access;
    bool reads;
  };
  // Reading hangs on bit 0x20. 0x1F has only the five bits below it, so that combined record
  // refuses even though the list entry grants 0x20. Without a combined record one granting entry
  // is enough: 1 lacks the bit, 0x21 has it.
  const Case cases[] = {
      {with_acl(0x20), {with_acl(0)}, true},
      {with_acl(0x7FFFFFFF), {}, true},
      {with_acl(0x1F), {with_acl(0x20)}, false},
      {std::nullopt, {with_acl(1), with_acl(0x21)}, true},
      {std::nullopt, {with_acl(2)}, false},
      {std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    DecryptedVault v;
    v.Sealed.CombinedAccess = c.combined;
    v.Sealed.Access = c.access;
    EXPECT_EQ(v.AllowsReadAccess(), c.reads)
        << json::Marshal(c.combined) << json::Marshal(c.access);
  }
}

TEST(DecryptedVault, QueriesKeepOrderAndReturnEveryMatch) {
  // UUID and type are set on the sealed record and the name on the attributes, so the queries must
  // read each from that place.
  auto vault = [](std::string uuid, std::string name, std::string type) {
    DecryptedVault v;
    v.Sealed.UUID = uuid;
    v.Sealed.Type = type;
    v.Attrs.Name = name;
    return v;
  };
  const std::vector<DecryptedVault> vaults = {
      vault("aaaaaaaaaaaaaaaaaaaaaaaaaa", "Private", "P"),
      vault("bbbbbbbbbbbbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaaaaaaaaaaaa", "U"),
      vault("cccccccccccccccccccccccccc", "ÉQUIPE", "U"),
      vault("dddddddddddddddddddddddddd", "Shared", "P"),
  };
  // Shortens a result to the first letter of each UUID, so "ab" means the first and second vault
  // in that order.
  auto uuids = [](const std::vector<DecryptedVault>& vs) {
    std::string out;
    for (const auto& v : vs) out += v.Sealed.UUID.substr(0, 1);
    return out;
  };
  struct Case {
    const char* query;
    const char* found;
  };
  // The second vault is named after the first one's UUID, which lets one query hit both ways. The
  // trailing space in "Shared " is not trimmed, and an empty query finds nothing here because no
  // vault has an empty name or UUID.
  const Case cases[] = {
      {"aaaaaaaaaaaaaaaaaaaaaaaaaa", "ab"},  // one by UUID, one by name, in list order
      {"AAAAAAAAAAAAAAAAAAAAAAAAAA", "b"},   // a UUID compares exactly; the name folds
      {"private", "a"},
      {"équipe", "c"},
      {"Shared ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uuids(VaultsMatchingQuery(vaults, c.query)), c.found) << c.query;
  }
  EXPECT_EQ(uuids(VaultsOfType(vaults, "P")), "ad");
  EXPECT_EQ(uuids(VaultsOfType(vaults, "p")), "");
  EXPECT_EQ(PersonalVaultName("B"), "Private");
  EXPECT_EQ(PersonalVaultName("F"), "Personal");
  EXPECT_EQ(PersonalVaultName("U"), "Personal");
}

}  // namespace
}  // namespace lmr::local
