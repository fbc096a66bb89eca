/*
 * Exercises item creation and update against a fake service and checks both what goes out and what
 * comes back. A test opens a vault, registers a canned answer under the items path when it expects
 * a request, and calls the action. It then opens the recorded body with the same vault key and
 * compares the plaintext. The tests for unusable input assert instead that the service received
 * nothing.
 */
#include "server/action/itemupdates.h"

#include <gtest/gtest.h>

#include "json/json.h"
#include "json/value.h"
#include "local/decryptedvaultitem.h"
#include "testutil/fake_service.h"
#include "testutil/vault_fixture.h"

namespace lmr::action {
namespace {

// The content version is part of the path, so call this after setting `ContentVersion`: version 7
// gives a path ending in "/7/items".
std::string ItemsPath(const local::DecryptedVault& vault) {
  return "/api/v2/vault/" + vault.Sealed.UUID + "/" + std::to_string(vault.Sealed.ContentVersion) +
         "/items";
}

// The one item record of a sent update, opened with the vault key.
struct SentItem {
  model::VaultItem record;
  json::Value overview;
  json::Value details;
};

// Reads the first recorded body as an array of records and expects exactly one. Overview and
// details are separate ciphertexts, so each is decrypted and parsed on its own.
SentItem OpenSent(const testing::FakeService& service, const local::DecryptedVault& vault) {
  auto records = json::Unmarshal<std::vector<model::VaultItem>>(service.OpenedBody(0));
  EXPECT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 1u);
  SentItem out{records->at(0), nullptr, nullptr};
  auto overview = vault.Key.Decrypt(*out.record.EncOverview);
  auto details = vault.Key.Decrypt(*out.record.EncDetails);
  EXPECT_TRUE(overview && details);
  out.overview = *json::Parse(std::string(overview->begin(), overview->end()));
  out.details = *json::Parse(std::string(details->begin(), details->end()));
  return out;
}

TEST(CreateVaultItem, SendsOneSealedNewItemAtTheVaultsContentVersion) {
  testing::FakeService service;
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  vault.Sealed.ContentVersion = 7;
  // The answered id is made up and differs from the generated one; it only has to come back
  // through `UpdatedUUIDs`.
  service.answers[ItemsPath(vault)] =
      R"({"contentVersion":8,"updatedItems":{"newitem":1}})";

  // Details as the base64url text of JSON, the form that encode prints.
  auto answer = action::CreateVaultItem(
      service.client, vault, "001", R"({"title":"Bank","ainfo":""})", "eyJub3Rlc1BsYWluIjoiaGkifQ");
  ASSERT_TRUE(answer) << answer.error().Message();
  EXPECT_EQ(answer->UpdatedUUIDs(), std::vector<std::string>{"newitem"});
  EXPECT_FALSE(FailedItemError(*answer).has_value());
  // Comparing the whole list also catches a second, unwanted request.
  ASSERT_EQ(service.received, std::vector<std::string>{"PATCH " + ItemsPath(vault)});

  SentItem sent = OpenSent(service, vault);
  EXPECT_EQ(sent.record.UUID.size(), 26u);
  EXPECT_EQ(sent.record.TemplateUuid, "001");
  EXPECT_EQ(sent.record.EncryptedBy, vault.Key.KID);
  EXPECT_FALSE(sent.record.CreatedAt.IsZero());
  EXPECT_EQ(sent.record.Trashed, "N");
  EXPECT_EQ(sent.overview["title"], "Bank");
  // A lookup by key works only if the base64url text was decoded to JSON before sealing.
  EXPECT_EQ(sent.details["notesPlain"], "hi");
}

TEST(CreateVaultItem, DetailsThatAreNotJsonSendNothing) {
  testing::FakeService service;
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  // The spaces rule out base64url as well as JSON, so neither accepted form of details fits.
  auto answer =
      action::CreateVaultItem(service.client, vault, "001", R"({"title":"x"})", "not json at all");
  EXPECT_FALSE(answer);
  EXPECT_TRUE(service.received.empty());
}

TEST(UpdateVaultItem, RewritesTheItemStampedNow) {
  testing::FakeService service;
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  vault.Sealed.ContentVersion = 3;
  // The request itself succeeds while item1 is listed as failed, so the refusal shows only through
  // `FailedItemError`.
  service.answers[ItemsPath(vault)] = R"({"contentVersion":4,"failedItems":{"item1":104}})";
  local::DecryptedVaultItem item;
  item.UUID = "item1";
  item.TemplateUUID = "001";
  item.Trashed = "Y";
  item.ItemVersion = 5;
  item.Overview = *json::Parse(R"({"title":"Old","x-kept":1})");
  item.Details = *json::Parse(R"({"notesPlain":"n"})");

  auto answer = action::UpdateVaultItem(service.client, vault, item);
  ASSERT_TRUE(answer) << answer.error().Message();
  SentItem sent = OpenSent(service, vault);
  EXPECT_EQ(sent.record.Trashed, "Y");
  // The version goes out as it was given, 5, not raised by the client.
  EXPECT_EQ(sent.record.ItemVersion, 5u);
  EXPECT_FALSE(sent.record.UpdatedAt.IsZero());
  // An overview field the client does not know must survive the rewrite.
  EXPECT_EQ(sent.overview["x-kept"], 1);

  auto failed = FailedItemError(*answer);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Code(), 104);
  EXPECT_EQ(failed->Text(),
            "104: Incorrect version value. The item has an incorrect itemVersion value.");
}

TEST(UpdateVaultItem, AnItemWithoutDetailsCannotBeRewritten) {
  testing::FakeService service;
  auto vault = testing::OpenVault("vaultaaaaaaaaaaaaaaaaaaaaa", "Work");
  local::DecryptedVaultItem item;
  item.UUID = "item1";
  // The overview is set so that the missing details alone cause the error.
  item.Overview = *json::Parse(R"({"title":"Old"})");
  auto answer = action::UpdateVaultItem(service.client, vault, item);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Message(),
            "failed to encryptedOverviewAndDetails, item.Details is nil");
  EXPECT_TRUE(service.received.empty());
}

}  // namespace
}  // namespace lmr::action
