#include "server/action/vaults.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "local/vault_fixture_for_test.h"

namespace lmr::action {
namespace {

TEST(OpenVaults, LeavesOutWhatDoesNotOpenWithOneWarningEach) {
  const auto& sets = testing::TwoKeySets();
  crypto::KeySets mine = {sets[0]};
  auto key = *crypto::NewRandomSymmetricKey();

  model::Vault opens = testing::SealedVault(key, "opens", "A");
  opens.Access = {testing::AccessFor(sets[0], key, 0x20)};
  model::Vault theirs = testing::SealedVault(key, "theirs", "B");
  theirs.Access = {testing::AccessFor(sets[1], key, 0x20)};
  model::Vault bad_attrs = opens;
  bad_attrs.UUID = "badattrs";
  bad_attrs.EncAttrs->Data = "AAAA";

  std::FILE* log_file = std::tmpfile();
  ASSERT_NE(log_file, nullptr);
  log::LMRLogger logger = log::NewLogger(log_file, {"", 2, log::kLogFile});
  auto opened = OpenVaults(logger, {theirs, opens, bad_attrs}, mine);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Attrs.Name, "A");

  std::rewind(log_file);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), log_file));
  std::fclose(log_file);
  EXPECT_NE(text.find("(WARN) Unable to decrypt vault with uuid theirs\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(WARN) Unable to decrypt vault with uuid badattrs\n"), std::string::npos);
  EXPECT_EQ(text.find("opens"), std::string::npos);
}

}  // namespace
}  // namespace lmr::action
