/*
 * Checks the JSON form of grants, log events, vaults and items, and the reading of a listing item
 * by item. The record tests compare whole strings, so key order, left-out keys and nulls all
 * count, and changing a record's JsonFields breaks them. The listing test runs ReadListing beside
 * a plain Unmarshal of the same text and expects the same items or the same error, except where a
 * listing gives differing items twice.
 */
#include "server/model/vault.h"

#include <gtest/gtest.h>

#include "server/model/vaultaccess.h"
#include "server/model/vaultitem.h"

namespace lmr::model {
namespace {

TEST(VaultRecords, AccessAndEventKeysAndOmissions) {
  // AccessVersion is still 0 here, so its key is left out; the other zero field, leaseTimeout, is
  // written all the same.
  VaultAccess grant;
  grant.VaultUUID = "v";
  grant.AccessorType = "group";
  grant.AccessorUUID = "g";
  grant.ACL = 2;
  grant.VaultKeySN = 1;
  grant.EncryptedBy = "k";
  // The empty fourth value is the iv, which is left out of the expected text.
  grant.EncVaultKey = {"k", "RSA-OAEP", "q9+jwk+json", "", "ZGF0YQ"};
  const std::string tail =
      "\"acl\":2,\"leaseTimeout\":0,\"vaultKeySN\":1,\"encryptedBy\":\"k\","
      "\"encVaultKey\":{\"kid\":\"k\",\"enc\":\"RSA-OAEP\",\"cty\":\"q9+jwk+json\","
      "\"data\":\"ZGF0YQ\"}}";
  // The expected text is split where accessVersion belongs, between accessorUuid and acl, so both
  // forms can be built from the same halves.
  const std::string head =
      "{\"vaultUuid\":\"v\",\"accessorType\":\"group\",\"accessorUuid\":\"g\",";
  EXPECT_EQ(json::Marshal(grant), head + tail);
  grant.AccessVersion = 1;
  EXPECT_EQ(json::Marshal(grant), head + "\"accessVersion\":1," + tail);

  AuditEvent event;
  event.ID = -5;
  event.ActorUUID = "a";
  event.Action = "create";
  EXPECT_EQ(
      json::Marshal(event),
      "{\"eid\":-5,\"time\":\"0001-01-01T00:00:00Z\",\"actorUuid\":\"a\",\"action\":\"create\"}");
  // The unknown key "extra" is dropped on reading, while the time keeps its half second and its
  // +02:00 offset instead of being turned into UTC.
  auto back = json::Unmarshal<AuditEvent>(
      R"({"eid":7,"time":"2024-05-01T10:00:00.5+02:00","actorUuid":"a","action":"x",)"
      R"("objectType":"vault","objectUuid":"o","auxInfo":"i","auxUUID":"u","extra":1})");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(json::Marshal(*back),
            "{\"eid\":7,\"time\":\"2024-05-01T10:00:00.5+02:00\",\"actorUuid\":\"a\",\"action\":"
            "\"x\",\"objectType\":\"vault\",\"objectUuid\":\"o\",\"auxInfo\":\"i\",\"auxUUID\":"
            "\"u\"}");
}

// Empty fields take three forms: encAttrs and groupUUIDs become null, userUUIDs, access and others
// vanish, and plain counters such as activeItemCount stay as 0.
TEST(VaultRecords, EmptyVaultKeepsAlwaysWrittenKeys) {
  Vault v;
  v.UUID = "u";
  v.Type = "U";
  v.ClientAccess = 0xFFFFFFFF;
  EXPECT_EQ(json::Marshal(v),
            "{\"uuid\":\"u\",\"type\":\"U\",\"createdAt\":\"0001-01-01T00:00:00Z\","
            "\"updatedAt\":\"0001-01-01T00:00:00Z\",\"attrVersion\":0,\"contentVersion\":0,"
            "\"encAttrs\":null,\"activeItemCount\":0,\"clientAccess\":4294967295,"
            "\"groupUUIDs\":null}");
}

TEST(VaultRecords, VaultReadsLenientlyAndWritesBack) {
  // The keys stand in JsonFields order, so the written vault can be compared with this text
  // directly. clientAccess is the largest 64-bit unsigned value, which must survive without
  // rounding.
  const std::string text =
      R"({"uuid":"u","type":"P","createdAt":"2023-01-02T03:04:05Z",)"
      R"("updatedAt":"2023-01-02T03:04:05.123Z","attrVersion":2,"contentVersion":9,)"
      R"("encAttrs":{"kid":"k","enc":"A256GCM","cty":"q9+jwk+json","iv":"aXY","data":"ZA"},)"
      R"("archivedKeys":[{"b":1,"a":"x"}],"activeItemCount":3,"clientAccess":18446744073709551615,)"
      R"("userUUIDs":["x"],"groupUUIDs":["g1","g2"],"accessorCount":2,)"
      R"("access":[{"vaultUuid":"u","accessorType":"user","accessorUuid":"me","acl":32,)"
      R"("leaseTimeout":0,"vaultKeySN":1,"encryptedBy":"k1","encVaultKey":)"
      R"({"kid":"k1","enc":"RSA-OAEP","cty":"q9+jwk+json","data":"ZA"}}],)"
      R"("combinedAccess":{"vaultUuid":"u","accessorType":"user","accessorUuid":"me","acl":48,)"
      R"("leaseTimeout":0,"vaultKeySN":1,"encryptedBy":"k1","encVaultKey":)"
      R"({"kid":"k1","enc":"RSA-OAEP","cty":"q9+jwk+json","data":"ZA"}}})";
  // The first 12 characters, {"uuid":"u", with its comma, are swapped for an upper-case key and an
  // unknown one. The vault must still read, and it writes the key back in lower case.
  auto v = json::Unmarshal<Vault>(R"({"UUID":"u","unknown":true,)" + text.substr(12));
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->ContentVersion, 9u);
  ASSERT_TRUE(v->CombinedAccess);
  // The combined record has 48 and the single grant 32, so a mix-up of the two would show.
  EXPECT_EQ(v->CombinedAccess->ACL, 48u);
  // Archived keys pass through as generic objects: their keys come back sorted.
  std::string expected = text;
  // 15 is the length of the archived key's text; the replacement has the same members in sorted
  // order.
  expected.replace(expected.find(R"({"b":1,"a":"x"})"), 15, R"({"a":"x","b":1})");
  EXPECT_EQ(json::Marshal(*v), expected);
}

TEST(VaultRecords, ItemKeysAndOmissions) {
  // An item without an overview still writes encOverview as null, whereas missing details, a zero
  // faveIndex and empty strings such as scope leave no key.
  VaultItem item;
  item.UUID = "i";
  item.ItemVersion = 0;
  EXPECT_EQ(json::Marshal(item),
            "{\"uuid\":\"i\",\"templateUuid\":\"\",\"createdAt\":\"0001-01-01T00:00:00Z\","
            "\"updatedAt\":\"0001-01-01T00:00:00Z\",\"itemVersion\":0,\"encryptedBy\":\"\","
            "\"encOverview\":null}");
  item.FaveIndex = 2;
  item.Scope = "s";
  item.Trashed = "Y";
  item.ChangerUuid = "c";
  item.FileReferences = {{"f", "sig"}};
  item.EncDetails = jwk::JwkMessage{"k", "A256GCM", "q9+jwk+json", "aXY", "ZA"};
  EXPECT_EQ(json::Marshal(item),
            "{\"uuid\":\"i\",\"templateUuid\":\"\",\"faveIndex\":2,\"scope\":\"s\",\"trashed\":"
            "\"Y\",\"createdAt\":\"0001-01-01T00:00:00Z\",\"updatedAt\":\"0001-01-01T00:00:00Z\","
            "\"changerUuid\":\"c\",\"itemVersion\":0,\"encryptedBy\":\"\",\"fileReferences\":[{"
            "\"fileId\":\"f\",\"signature\":\"sig\"}],\"encOverview\":null,\"encDetails\":{\"kid\":"
            "\"k\",\"enc\":\"A256GCM\",\"cty\":\"q9+jwk+json\",\"iv\":\"aXY\",\"data\":\"ZA\"}}");
}

// A listing read an item at a time hands the items the whole reading gives, in order, whether
// the quick reader takes the text or leaves part of it to the whole reading; a listing that
// does not read fails as such even after items were handed, before any error of the taker.
TEST(VaultRecords, ListingReadItemByItemAsWhole) {
  // The extra text lands between two members, so it has to end with its own comma.
  auto item = [](std::string_view uuid, std::string_view extra = "") {
    return R"({"uuid":")" + std::string(uuid) + R"(","templateUuid":"001","itemVersion":1,)" +
           std::string(extra) + R"("encryptedBy":"k","encOverview":{"kid":"k","enc":"A256GCM",)" +
           R"("cty":"b5+jwk+json","iv":"aXY","data":"ZA"}})";
  };
  const std::string a = item("a"), b = item("b"), c = item("c");
  // Where the items are given twice and differ, the first list's "a" has been handed but the whole
  // reading keeps "b", so the listing is refused. Given twice alike, "a" must be handed once only.
  // A key spelled "Items" does not displace the exact "items".
  struct Case {
    const char* name;
    std::string text;
    // The UUIDs handed; "error: ..." for an error of its own; "whole" for the error of the
    // whole reading.
    std::string want;
  } cases[] = {
      {"plain", R"({"contentVersion":3,"items":[)" + a + "," + b + "," + c + "]}", "a,b,c"},
      {"no items", R"({"contentVersion":3,"batchComplete":true})", ""},
      {"an escaped key in the second item",
       R"({"items":[)" + a + "," + item("b", R"("faveInde\u0078":2,)") + "," + c + "]}",
       "a,b,c"},
      {"an escaped key after the items",
       R"({"items":[)" + a + "," + b + R"(],"batch\u0043omplete":true})", "a,b"},
      {"the items given twice, the same", R"({"items":[)" + a + R"(],"items":[)" + a + "]}",
       "a"},
      {"the items given twice, not the same", R"({"items":[)" + a + R"(],"items":[)" + b + "]}",
       "error: json: the listing gives its items more than once"},
      {"the items named in another case too", R"({"items":[)" + a + R"(],"Items":[)" + b + "]}",
       "a"},
      {"broken after two items", R"({"items":[)" + a + "," + b + ",{]}", "whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    Status st = ReadListing(c.text, [&](VaultItem& i) {
      got += (got.empty() ? "" : ",") + i.UUID;
      return Status{};
    });
    // An error replaces the UUIDs gathered so far, so a failing case compares the message alone,
    // even if items were handed before it.
    if (!st) got = "error: " + st.error().Message();
    auto whole = json::Unmarshal<VaultItemsResponse>(c.text);
    std::string want = c.want;
    // The message comes from the whole reading itself, so the test does not depend on the parser's
    // wording.
    if (want == "whole") {
      ASSERT_FALSE(whole);
      want = "error: " + whole.error().Message();
    } else if (!want.starts_with("error: ")) {
      // For a listing that reads, the table's UUIDs are also checked against the whole reading, so
      // a wrong entry in the table cannot pass.
      ASSERT_TRUE(whole);
      std::string uuids;
      for (const auto& i : whole->Items) uuids += (uuids.empty() ? "" : ",") + i.UUID;
      EXPECT_EQ(uuids, want);
    }
    EXPECT_EQ(got, want);
  }

  // The taker's error ends the handing; the listing is still read to its end first.
  std::string handed;
  // The item that causes the error is recorded first, so the result "ab" shows that "b" was handed
  // and "c" was not.
  auto take_until_b = [&](VaultItem& i) -> Status {
    handed += i.UUID;
    if (i.UUID == "b") return Fail("stop at b");
    return {};
  };
  Status st = ReadListing(R"({"items":[)" + a + "," + b + "," + c + "]}", take_until_b);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "stop at b");
  EXPECT_EQ(handed, "ab");
  handed.clear();
  // The same taker fails at "b" again, but the broken fourth item makes the listing unreadable,
  // and that error must win over the taker's.
  st = ReadListing(R"({"items":[)" + a + "," + b + "," + c + ",{]}", take_until_b);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message(), "stop at b");
}

}  // namespace
}  // namespace lmr::model
