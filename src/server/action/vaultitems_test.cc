/*
 * Runs the item actions against a fake service that answers by path and records the requests it
 * gets. Two vaults with different keys hold three items between them; the test lists them all,
 * searches them by title, then fetches one in full. The steps share one service, so the closing
 * comparison covers the whole test's requests in order.
 */
#include "server/action/vaultitems.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "local/itemsearch.h"
#include "server/action/client.h"
#include "server/action/vaults.h"
#include "testutil/fake_service.h"
#include "testutil/vault_fixture.h"

namespace lmr::action {
namespace {

TEST(ItemActions, ListingsSearchAndFullFetch) {
  testing::FakeService service;
  const auto &sets = testing::TwoKeySets();
  crypto::KeySets mine = {sets[0]};
  auto key_a = *crypto::NewRandomSymmetricKey();
  auto key_b = *crypto::NewRandomSymmetricKey();
  model::Vault a = testing::SealedVault(key_a, "vaulta", "A");
  a.CombinedAccess = testing::AccessFor(sets[0], key_a, 0x20);
  model::Vault b = testing::SealedVault(key_b, "vaultb", "B");
  b.CombinedAccess = testing::AccessFor(sets[0], key_b, 0x20);

  auto listing = [](std::vector<model::VaultItem> items) {
    model::VaultItemsResponse r;
    r.Items = std::move(items);
    return json::Marshal(r);
  };
  testutil::Json bank = {{"title", "Bank"}, {"ainfo", ""}};
  service.answers["/api/v1/vaults"] =
      json::Marshal(std::vector<model::Vault>{a, b});
  service.answers["/api/v1/overview"] =
      R"({"vaults":[{"uuid":"vaulta"},{"uuid":"vaultb"}]})";
  service.answers["/api/v1/vault/vaulta/items/overviews"] =
      listing({testing::SealedItem(key_a, "item1", bank)});
  service.answers["/api/v1/vault/vaultb/items/overviews"] =
      listing({testing::SealedItem(key_b, "item2", bank),
               testing::SealedItem(key_b, "item3", {{"title", "x"}})});
  service.answers["/api/v2/vault/vaultb?attrs=combined-access"] =
      json::Marshal(b);
  // Only this answer carries notesPlain. The listings are sealed without it, so reading the note
  // later shows that the item itself was fetched.
  model::VaultItemResponse full;
  full.Item =
      testing::SealedItem(key_b, "item2", bank, "N", {{"notesPlain", "n"}});
  service.answers["/api/v1/vault/vaultb/item/item2"] = json::Marshal(full);

  // No key sets go in, so the items are counted still sealed: one from vaulta plus two from
  // vaultb.
  auto all = action::GetItemsInVault(service.client, local::kAllVaultsUUID);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(all->Items.size(), 3u);

  auto vaults = action::GetAllVaults(service.client, mine);
  ASSERT_TRUE(vaults) << vaults.error().Text();
  // The lower-case query matches the title "Bank" in both vaults but not "x", which leaves two of
  // the three items, in vault order.
  auto found = action::ListMatchingItemsInVault(service.client, "bank", "", *vaults);
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[1].VaultUUID, "vaultb");
  EXPECT_TRUE((*found)[1].Details->is_null());

  auto item = action::GetItemDetails(service.client, "vaultb", "item2", mine);
  ASSERT_TRUE(item) << item.error().Text();
  EXPECT_EQ((*item->Details)["notesPlain"], "n");

  // Nothing is reused between steps: the search lists both vaults again, and the full fetch asks
  // for vaultb with its combined access before it asks for the item.
  EXPECT_EQ(
      service.received,
      (std::vector<std::string>{
          "GET /api/v1/overview", "GET /api/v1/vault/vaulta/items/overviews",
          "GET /api/v1/vault/vaultb/items/overviews", "GET /api/v1/vaults",
          "GET /api/v1/vault/vaulta/items/overviews",
          "GET /api/v1/vault/vaultb/items/overviews",
          "GET /api/v2/vault/vaultb?attrs=combined-access",
          "GET /api/v1/vault/vaultb/item/item2"}));
}

} // namespace
} // namespace lmr::action
