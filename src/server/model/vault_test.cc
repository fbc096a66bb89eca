#include "server/model/vault.h"

#include <gtest/gtest.h>

#include "server/model/vaultaccess.h"
#include "server/model/vaultitem.h"

namespace lmr::model {
namespace {

TEST(VaultRecords, AccessAndEventKeysAndOmissions) {
  VaultAccess grant;
  grant.VaultUUID = "v";
  grant.AccessorType = "group";
  grant.AccessorUUID = "g";
  grant.ACL = 2;
  grant.VaultKeySN = 1;
  grant.EncryptedBy = "k";
  grant.EncVaultKey = {"k", "RSA-OAEP", "q9+jwk+json", "", "ZGF0YQ"};
  const std::string tail =
      "\"acl\":2,\"leaseTimeout\":0,\"vaultKeySN\":1,\"encryptedBy\":\"k\","
      "\"encVaultKey\":{\"kid\":\"k\",\"enc\":\"RSA-OAEP\",\"cty\":\"q9+jwk+json\","
      "\"data\":\"ZGF0YQ\"}}";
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
  auto back = json::Unmarshal<AuditEvent>(
      R"({"eid":7,"time":"2024-05-01T10:00:00.5+02:00","actorUuid":"a","action":"x",)"
      R"("objectType":"vault","objectUuid":"o","auxInfo":"i","auxUUID":"u","extra":1})");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(json::Marshal(*back),
            "{\"eid\":7,\"time\":\"2024-05-01T10:00:00.5+02:00\",\"actorUuid\":\"a\",\"action\":"
            "\"x\",\"objectType\":\"vault\",\"objectUuid\":\"o\",\"auxInfo\":\"i\",\"auxUUID\":"
            "\"u\"}");
}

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
  auto v = json::Unmarshal<Vault>(R"({"UUID":"u","unknown":true,)" + text.substr(12));
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->ContentVersion, 9u);
  ASSERT_TRUE(v->CombinedAccess);
  EXPECT_EQ(v->CombinedAccess->ACL, 48u);
  // Archived keys pass through as generic objects: their keys come back sorted.
  std::string expected = text;
  expected.replace(expected.find(R"({"b":1,"a":"x"})"), 15, R"({"a":"x","b":1})");
  EXPECT_EQ(json::Marshal(*v), expected);
}

TEST(VaultRecords, ItemKeysAndOmissions) {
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

}  // namespace
}  // namespace lmr::model
