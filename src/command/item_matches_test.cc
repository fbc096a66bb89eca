#include "command/item_matches.h"

#include <gtest/gtest.h>

#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "testutil/json_doc.h"

namespace lmr::command {
namespace {

local::DecryptedVaultItem Item(std::string uuid, std::string vault, std::string title) {
  local::DecryptedVaultItem i;
  i.UUID = std::move(uuid);
  i.VaultUUID = std::move(vault);
  i.Overview = testutil::ToBox({{"title", title}, {"ainfo", ""}});
  return i;
}

TEST(ItemMatches, ReportLinesPerCommand) {
  // The fetcher captures this by reference and adds to it on every call.
  std::vector<std::string> fetched;
  VaultFetcher vaults = [&](std::span<const std::string> uuids, const VaultReader& read) {
    for (std::size_t i = 0; i < uuids.size(); ++i) {
      fetched.push_back(uuids[i]);
      local::DecryptedVault v;
      v.Sealed.UUID = uuids[i];
      v.Attrs.Name = uuids[i] == "v1" ? "Work" : "Home";
      if (Status st = read(i, v); !st) return st;
    }
    return Status{};
  };
  // The first and third items share a vault and differ in the case of their titles, so merged
  // fetches or altered titles would show.
  const std::vector<local::DecryptedVaultItem> items = {
      Item("i1", "v1", "Bank"), Item("i2", "v2", "Bank"), Item("i3", "v1", "bank")};
  // The query ba"nk must come back quoted, with its inner quote escaped.
  const std::string head =
      "multiple items found with query \"ba\\\"nk\", please choose one of the following "
      "matches: \n";
  struct Case {
    MatchReport report;
    const char* noun;
    const char* command;
  };
  const Case cases[] = {{MatchReport::kGetItem, "item", "get item"},
                        {MatchReport::kDeleteItem, "item", "delete item"},
                        {MatchReport::kGetDocument, "document", "get document"},
                        {MatchReport::kGetTOTP, "item", "get totp"}};
  for (const auto& c : cases) {
    // Without this the second case would find six UUIDs instead of three.
    fetched.clear();
    auto text = MultipleMatchesErrorString(c.report, vaults, items, "ba\"nk");
    ASSERT_TRUE(text);
    const std::string n = c.noun, cmd = c.command;
    EXPECT_EQ(*text, head + "\tfor the " + n + " Bank in vault Work, run `lmr " + cmd + " i1`\n" +
                         "\tfor the " + n + " Bank in vault Home, run `lmr " + cmd + " i2`\n" +
                         "\tfor the " + n + " bank in vault Work, run `lmr " + cmd + " i3`\n");
    // One fetch per item, even for items of the same vault.
    EXPECT_EQ(fetched, (std::vector<std::string>{"v1", "v2", "v1"}));
  }

  // It never calls the reader, so the error can only come from the fetch, and its message must
  // arrive unchanged.
  VaultFetcher failing = [](std::span<const std::string>, const VaultReader&) -> Status {
    return Fail("Unable to decrypt vault with UUID v1");
  };
  auto failed = MultipleMatchesErrorString(MatchReport::kGetItem, failing, items, "bank");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Unable to decrypt vault with UUID v1");

  auto bad = items;
  // A number as the title makes the second item's overview unreadable. The first item is still
  // good, so this shows that one bad item fails the whole report.
  bad[1].Overview = testutil::ToBox({{"title", 3}, {"ainfo", ""}});
  EXPECT_FALSE(MultipleMatchesErrorString(MatchReport::kGetItem, vaults, bad, "bank"));
}

}  // namespace
}  // namespace lmr::command
