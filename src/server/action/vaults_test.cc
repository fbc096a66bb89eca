/*
 * Checks how vaults are opened and which requests the vault actions send. One test opens records
 * directly and reads the warnings back from a log file; the other runs the actions against a fake
 * service, with one vault that opens and one that does not. In the second test the content version
 * obtained from the list feeds the later EmptyTrash call, so the order of the steps matters.
 */
#include "server/action/vaults.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "server/action/client.h"
#include "server/action/vaultitems.h"
#include "server/model/template.h"
#include "testutil/fake_service.h"
#include "testutil/vault_fixture.h"

namespace lmr::action {
namespace {

TEST(OpenVaults, LeavesOutWhatDoesNotOpenWithOneWarningEach) {
  const auto& sets = testing::TwoKeySets();
  crypto::KeySets mine = {sets[0]};
  auto key = *crypto::NewRandomSymmetricKey();

  model::Vault opens = testing::SealedVault(key, "opens", "A");
  opens.Access = {testing::AccessFor(sets[0], key, 0x20)};
  // The access record is made for the second key set, while the caller holds only the first.
  model::Vault theirs = testing::SealedVault(key, "theirs", "B");
  theirs.Access = {testing::AccessFor(sets[1], key, 0x20)};
  // This copy keeps the working access of "opens", so it fails on its attributes rather than on
  // its key.
  model::Vault bad_attrs = opens;
  bad_attrs.UUID = "badattrs";
  bad_attrs.EncAttrs->Data = "AAAA";

  std::FILE* log_file = std::tmpfile();
  ASSERT_NE(log_file, nullptr);
  log::LMRLogger logger = log::NewLogger(log_file, {"", 2, log::kLogFile});
  // The vault that opens stands between two that do not, so a failure must neither end the loop
  // nor disturb its neighbours.
  auto opened = OpenVaults(logger, {theirs, opens, bad_attrs}, mine);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Attrs.Name, "A");

  std::rewind(log_file);
  std::string text(4096, '\0');
  // The buffer shrinks to the number of bytes read, so the searches below see only logged text, up
  // to 4096 bytes.
  text.resize(std::fread(text.data(), 1, text.size(), log_file));
  std::fclose(log_file);
  // The line break right after the UUID pins the end of the message: nothing, such as a cause, may
  // follow it.
  EXPECT_NE(text.find("(WARN) Unable to decrypt vault with uuid theirs\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("(WARN) Unable to decrypt vault with uuid badattrs\n"), std::string::npos);
  EXPECT_EQ(text.find("opens"), std::string::npos);
}

TEST(VaultActions, RequestsAndAnswers) {
  testing::FakeService service;
  const auto& sets = testing::TwoKeySets();
  crypto::KeySets mine = {sets[0]};
  auto key = *crypto::NewRandomSymmetricKey();
  model::Vault work = testing::SealedVault(key, "workvault", "Work");
  work.ContentVersion = 3;
  work.CombinedAccess = testing::AccessFor(sets[0], key, 0x20);
  // No access is set on this vault, so the same record is skipped by GetAllVaults and refused by
  // GetVault.
  model::Vault hidden = testing::SealedVault(key, "hidden", "Hidden");
  service.answers["/api/v1/vaults"] = json::Marshal(std::vector<model::Vault>{hidden, work});
  service.answers["/api/v2/vault/workvault?attrs=combined-access"] = json::Marshal(work);
  service.answers["/api/v2/vault/hidden?attrs=combined-access"] = json::Marshal(hidden);
  service.answers["/api/v1/vault/workvault/3/trash"] = "{}";
  service.answers["/api/v1/vault/workvault"] = "{}";
  service.answers["/api/v1/vault"] = "{}";
  service.answers["/api/v1/templates/0"] =
      R"({"version":2,"templates":[{"uuid":"001","singularName":"Login"}]})";

  auto all = action::GetAllVaults(service.client, mine);
  ASSERT_TRUE(all) << all.error().Text();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].Sealed.ContentVersion, 3u);

  auto one = action::GetVault(service.client, mine, "workvault");
  ASSERT_TRUE(one) << one.error().Text();
  EXPECT_EQ(one->Attrs.Name, "Work");
  auto refused = action::GetVault(service.client, mine, "hidden");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Unable to decrypt vault with UUID hidden");
  // No answer is registered for this UUID, so the error comes from the request and carries a code,
  // whereas "hidden" is fetched and then fails to open.
  auto missing = action::GetVault(service.client, mine, "nothere");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().HasCode());  // the server error, unchanged

  // The version 3 from the opened list becomes part of the path, giving
  // /api/v1/vault/workvault/3/trash.
  ASSERT_TRUE(action::EmptyTrash(service.client, "workvault", (*all)[0].Sealed.ContentVersion));
  ASSERT_TRUE(action::DeleteVault(service.client, "workvault"));
  model::Vault fresh;
  fresh.UUID = "newvault";
  fresh.Type = "U";
  auto created = action::CreateVault(service.client, fresh);
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(*created, "newvault");

  auto templates = action::GetTemplates(service.client);
  ASSERT_TRUE(templates);
  EXPECT_EQ(templates->List.at(0).Name(), "Login");

  EXPECT_EQ(service.received,
            (std::vector<std::string>{
                "GET /api/v1/vaults", "GET /api/v2/vault/workvault?attrs=combined-access",
                "GET /api/v2/vault/hidden?attrs=combined-access",
                "GET /api/v2/vault/nothere?attrs=combined-access",
                "DELETE /api/v1/vault/workvault/3/trash", "DELETE /api/v1/vault/workvault",
                "POST /api/v1/vault", "GET /api/v1/templates/0"}));
  // Index 6 counts from zero in the list above and is the POST. Unset times, counts and encAttrs
  // are still written, while the unset access fields are left out.
  EXPECT_EQ(service.OpenedBody(6),
            R"({"uuid":"newvault","type":"U","createdAt":"0001-01-01T00:00:00Z",)"
            R"("updatedAt":"0001-01-01T00:00:00Z","attrVersion":0,"contentVersion":0,)"
            R"("encAttrs":null,"activeItemCount":0,"clientAccess":0,"groupUUIDs":null})");
}

}  // namespace
}  // namespace lmr::action
