/*
 * Runs the item search against sealed records held in memory, checking which items a query finds,
 * in what order, and the exact error texts. Account stands in for the service: its Source hands
 * out the stored records and notes each vault listed. Found turns a result or an error into one
 * string, so a single table can cover both. The remaining tests alter an Account, or the source
 * made from it, to reach empty, ambiguous and failing searches.
 */
#include "local/itemsearch.h"

#include <gtest/gtest.h>

#include <map>

#include "local/decryptedvaultitem.h"
#include "testutil/vault_fixture.h"

namespace lmr::local {
namespace {

using testing::OpenVault;
using testing::SealedItem;

// Builds the overview JSON to be sealed. An empty domain leaves "URLs" out entirely; otherwise it
// is an array holding one object.
testutil::Json Titled(const char* title, const char* domain = "") {
  testutil::Json o = {{"title", title}, {"ainfo", "wendy"}};
  if (*domain) o["URLs"] = {{{"l", ""}, {"u", domain}}};
  return o;
}

// Three vaults: Work (two items), Home (one item, one trashed) and Locked, without the read bit.
struct Account {
  // The constructor and the tests address these vaults by position, so their order must stay as it
  // is.
  std::vector<DecryptedVault> vaults = {
      OpenVault("workuuidaaaaaaaaaaaaaaaaaa", "Work"),
      OpenVault("homeuuidaaaaaaaaaaaaaaaaaa", "Home"),
      OpenVault("lockeduuidaaaaaaaaaaaaaaaa", "Locked", 0x1F),
  };
  std::map<std::string, std::vector<model::VaultItem>> items;
  std::vector<std::string> listed;  // vaults whose items were fetched, in order

  Account() {
    items[vaults[0].Sealed.UUID] = {
        SealedItem(vaults[0].Key, "bankitem", Titled("Bank", "www.bank.example")),
        SealedItem(vaults[0].Key, "mailitem", Titled("Mail"))};
    // The second record has "Mail" as its UUID and "Old" as its title, so the query "Mail" reaches
    // it through the exact UUID comparison and not through the title.
    items[vaults[1].Sealed.UUID] = {SealedItem(vaults[1].Key, "homebank", Titled("bank")),
                                    SealedItem(vaults[1].Key, "Mail", Titled("Old"), "Y")};
    // Titled "Bank" so that a search which wrongly entered the locked vault would show up in the
    // "bank" case.
    items[vaults[2].Sealed.UUID] = {SealedItem(vaults[2].Key, "lockeditem", Titled("Bank"))};
  }

  ItemSearchSource Source() {
    // The source refers to this account's vaults and captures `this`, so the account must outlive
    // it. Changes made to the account beforehand are seen by the search.
    return {vaults, [this](std::span<const std::string> uuids, const ListingReader& read) {
              for (std::size_t i = 0; i < uuids.size(); ++i) {
                listed.push_back(uuids[i]);
                // operator[] creates an empty list for an unknown vault, so clearing `items`
                // yields empty listings, not failures.
                for (model::VaultItem& item : items[uuids[i]]) {
                  // Stopping at the first error keeps the promise ItemsInVaults makes to the
                  // search.
                  if (Status st = read(i, item); !st) return st;
                }
              }
              return Status{};
            }};
  }
};

// An item "bankitem" in the vault "workuuid..." becomes "bankitem@work": the UUID, then the first
// four characters of the vault's UUID. Joining with commas makes the order part of the comparison.
std::string Found(const Result<std::vector<DecryptedVaultItem>>& r) {
  if (!r) return "error: " + r.error().Message();
  std::string out;
  for (const auto& i : *r)
    out += (out.empty() ? "" : ",") + i.UUID + "@" + i.VaultUUID.substr(0, 4);
  return out;
}

TEST(ItemSearch, QueriesAcrossAndWithinVaults) {
  struct Case {
    const char* item;
    const char* vault;
    const char* result;
  };
  // A miss is worded differently with and without a vault query, so both forms are listed. Vault
  // names match in any case, while vault UUIDs must match exactly.
  const Case cases[] = {
      {"bank", "", "bankitem@work,homebank@home"},  // locked vault skipped without a word
      {"", "", "bankitem@work,mailitem@work,homebank@home,Mail@home"},
      {"Mail", "", "mailitem@work,Mail@home"},  // title in one vault, exact UUID in another
      {"mail", "", "mailitem@work"},            // the UUID compares exactly
      {"bank.example", "", "bankitem@work"},
      {"wendy@BANK", "work", "bankitem@work"},  // vault by name in any case
      {"", "homeuuidaaaaaaaaaaaaaaaaaa", "homebank@home,Mail@home"},
      {"nothing", "", "error: item nothing not found"},
      {"nothing", "Work", "error: item with query \"nothing\" not found"},
      {"x", "Nowhere", "error: vault Nowhere not found"},
      {"x", "WORKUUIDAAAAAAAAAAAAAAAAAA", "error: vault WORKUUIDAAAAAAAAAAAAAAAAAA not found"},
      {"bank", "Locked", "error: User does not have read access to vault Locked"},
  };
  for (const auto& c : cases) {
    // A new account for each case keeps one search from affecting the next.
    Account account;
    EXPECT_EQ(Found(ListMatchingItems(account.Source(), c.item, c.vault)), c.result)
        << c.item << " in " << c.vault;
  }
}

TEST(ItemSearch, EmptyResultsAndAmbiguousVaults) {
  Account account;
  account.items.clear();
  EXPECT_EQ(Found(ListMatchingItems(account.Source(), "", "Work")),
            "error: item with query \"\" not found");
  EXPECT_EQ(Found(ListMatchingItems(account.Source(), "", "")), "error: item  not found");

  Account twins;
  // Now "Work" and "WORK" both match the query "work".
  twins.vaults[1].Attrs.Name = "WORK";
  EXPECT_EQ(Found(ListMatchingItems(twins.Source(), "bank", "work")),
            "error: 2 vaults found with query \"work\", please reference by UUID");
  // The ambiguity must be reported before any listing is fetched.
  EXPECT_TRUE(twins.listed.empty());

  Account by_uuid_and_name;
  // The query now matches vault 0 by UUID and vault 1 by name, and the UUID gets no preference.
  by_uuid_and_name.vaults[1].Attrs.Name = by_uuid_and_name.vaults[0].Sealed.UUID;
  EXPECT_EQ(Found(ListMatchingItems(by_uuid_and_name.Source(), "bank",
                                    by_uuid_and_name.vaults[0].Sealed.UUID)),
            "error: 2 vaults found with query \"workuuidaaaaaaaaaaaaaaaaaa\", please reference by "
            "UUID");
}

TEST(ItemSearch, FailuresEndTheWholeSearch) {
  Account unopenable;
  // One overview sealed with another key makes every search of its vault fail.
  unopenable.items[unopenable.vaults[1].Sealed.UUID].push_back(
      SealedItem(*crypto::NewRandomSymmetricKey(), "stranger", Titled("x")));
  // "bankitem" in Work matches before Home is reached, yet the stranger's failure discards it.
  // Limited to Work, the search never lists Home and succeeds.
  EXPECT_FALSE(ListMatchingItems(unopenable.Source(), "bank", ""));
  EXPECT_TRUE(ListMatchingItems(unopenable.Source(), "bank", "Work"));

  Account listing_fails;
  ItemSearchSource source = listing_fails.Source();
  // Only the fetch is replaced; the vaults are still those of the account.
  source.ItemsInVaults = [](std::span<const std::string>, const ListingReader&) -> Status {
    return Fail("listing failed");
  };
  EXPECT_EQ(Found(ListMatchingItems(source, "", "")), "error: listing failed");
}

}  // namespace
}  // namespace lmr::local
