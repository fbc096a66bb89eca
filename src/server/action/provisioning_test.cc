/*
 * Checks the parts of provisioning that need no service: handing keys over, naming and retyping
 * the vault, and the SRP registration. Keys are made at random in each test, so results are judged
 * by opening them and comparing the contents, not against fixed ciphertext. The small helpers
 * build the sealed input a transfer starts from and turn key bytes into comparable strings.
 */
#include "server/action/provisioning.h"

#include <gtest/gtest.h>

#include "base64/base64.h"
#include "crypto/srpx.h"
#include "json/value.h"
#include "local/decryptedkeysets.h"
#include "local/decryptedvault.h"
#include "server/model/provisioning.h"

namespace lmr::action {
namespace {

crypto::KeySet NewKeySet() {
  auto set = crypto::NewRandomKeySet();
  EXPECT_TRUE(set.has_value());
  return *set;
}

// Turns the key's bytes into a string, so that two keys can be compared with `EXPECT_EQ`.
std::string KeyBytesText(const crypto::SymmetricKey& key) {
  SecretBytes b = key.Bytes();
  return std::string(b.begin(), b.end());
}

// Builds a vault key entry sealed to `to`, with the message in the map form that `EncVaultKeyMsg`
// reads back.
model::TransferableVaultKey SealedVaultKey(std::string vault_uuid, std::uint32_t sn,
                                           const crypto::SymmetricKey& vault_key,
                                           const jwk::PubKey& to) {
  auto msg = to.Encrypt(vault_key.Bytes());
  EXPECT_TRUE(msg.has_value());
  return model::TransferableVaultKey{std::move(vault_uuid), sn, to.KID,
                                     msg->ToMapStringInterface()};
}

// Everything sealed to the provisional key set comes out sealed to the user's new key and
// opens there to the same keys, in the same order; the provisional key no longer names them.
TEST(ProvisioningTransfer, ReSealsVaultKeysAndGroupKeySetsToTheNewKey) {
  crypto::KeySet provisional = NewKeySet();
  crypto::KeySet user = NewKeySet();
  crypto::KeySet group = NewKeySet();
  auto personal_key = crypto::NewRandomSymmetricKey();
  auto team_key = crypto::NewRandomSymmetricKey();
  ASSERT_TRUE(personal_key && team_key);

  model::TransferableKeys keys;
  // The serial numbers 1 and 3 differ and are not consecutive, so a swapped, defaulted or
  // renumbered value would show.
  keys.VaultKeys = {SealedVaultKey("personal", 1, *personal_key, provisional.KeyPair),
                    SealedVaultKey("team", 3, *team_key, provisional.KeyPair)};
  auto sealed_group = local::EncryptKeySetWithKeyPair(group, provisional.KeyPair);
  ASSERT_TRUE(sealed_group.has_value());
  keys.GroupKeysets = {{"g1", *sealed_group}};

  jwk::PubKey new_key = user.KeyPair;  // only the public half travels
  auto moved = TransferKeysToUser(keys, provisional, new_key);
  ASSERT_TRUE(moved.has_value()) << moved.error().Message();

  ASSERT_EQ(moved->VaultKeys.size(), 2u);
  // These three arrays follow the input order, so the loop checks order along with content.
  const crypto::SymmetricKey* want[] = {&*personal_key, &*team_key};
  const char* uuids[] = {"personal", "team"};
  const std::uint32_t sns[] = {1, 3};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& k = moved->VaultKeys[i];
    EXPECT_EQ(k.VaultUUID, uuids[i]);
    EXPECT_EQ(k.VaultKeySN, sns[i]);
    EXPECT_EQ(k.EncryptedBy, user.KeyPair.KID);
    auto msg = k.EncVaultKeyMsg();
    ASSERT_TRUE(msg.has_value());
    // The old key must fail to open the message; otherwise a changed `EncryptedBy` could hide an
    // unchanged sealing.
    EXPECT_FALSE(provisional.KeyPair.Decrypt(*msg).has_value());
    auto opened = user.KeyPair.Decrypt(*msg);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), KeyBytesText(*want[i]));
  }

  ASSERT_EQ(moved->GroupKeysets.size(), 1u);
  EXPECT_EQ(moved->GroupKeysets[0].GroupUUID, "g1");
  EXPECT_EQ(moved->GroupKeysets[0].Keyset.EncryptedBy, user.KeyPair.KID);
  auto opened_group = local::DecryptWithKeyPairKey(moved->GroupKeysets[0].Keyset, user.KeyPair);
  ASSERT_TRUE(opened_group.has_value()) << opened_group.error().Message();
  // The group's id, symmetric key and private exponent come out unchanged: only the wrapping
  // around the key set is new.
  EXPECT_EQ(opened_group->KID, group.KID);
  EXPECT_EQ(KeyBytesText(opened_group->SymKey), KeyBytesText(group.SymKey));
  EXPECT_EQ(opened_group->KeyPair.D, group.KeyPair.D);
}

// A key the provisional key set cannot open stops the hand-over instead of sending garbage.
TEST(ProvisioningTransfer, RefusesKeysNotSealedToTheProvisionalKeySet) {
  crypto::KeySet provisional = NewKeySet();
  crypto::KeySet stranger = NewKeySet();
  auto vault_key = crypto::NewRandomSymmetricKey();
  ASSERT_TRUE(vault_key.has_value());
  model::TransferableKeys vault_case;
  // The key is already sealed to the very key it should move to, and is still refused, because the
  // transfer has to open it with the provisional pair first.
  vault_case.VaultKeys = {SealedVaultKey("v", 1, *vault_key, stranger.KeyPair)};
  EXPECT_FALSE(TransferKeysToUser(vault_case, provisional, stranger.KeyPair).has_value());

  // Holds no vault keys, so the vault loop passes and the refusal must come from the group loop.
  model::TransferableKeys group_case;
  auto sealed = local::EncryptKeySetWithKeyPair(provisional, stranger.KeyPair);
  ASSERT_TRUE(sealed.has_value());
  group_case.GroupKeysets = {{"g", *sealed}};
  EXPECT_FALSE(TransferKeysToUser(group_case, provisional, stranger.KeyPair).has_value());
}

// "JONES" pins the rule to a lower-case "s": it takes "'s" where "Jones" takes the apostrophe
// alone.
TEST(ProvisioningVault, ProvisionalNameTakesTheApostropheRule) {
  struct Case {
    const char* first;
    const char* last;
    const char* word;
    const char* want;
  } cases[] = {
      {"Ann", "Jones", "Personal", "Ann Jones' Personal Vault"},
      {"Ann", "Lee", "Personal", "Ann Lee's Personal Vault"},
      {"Ann", "JONES", "Personal", "Ann JONES's Personal Vault"},
      {"Bo", "Ross", "Private", "Bo Ross' Private Vault"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProvisionalVaultName(c.first, c.last, c.word), c.want);
  }
}

// The personal vault keeps its key and description; name and type change by account type.
TEST(ProvisioningVault, PersonalVaultFromTransferRenamesAndRetypes) {
  struct Case {
    const char* account_type;
    const char* name;
  } cases[] = {{"B", "Private"}, {"I", "Personal"}, {"F", "Personal"}};
  // Both copies of the type start as "T", so a version that updated just the record or just the
  // attributes would fail.
  for (const Case& c : cases) {
    local::DecryptedVault v;
    v.Sealed.UUID = "vault";
    v.Sealed.Type = "T";
    auto key = crypto::NewRandomSymmetricKey();
    ASSERT_TRUE(key.has_value());
    v.Key = *key;
    // Filled by position: id, name, type, description and two empty fields.
    v.Attrs = {"vault", "Ann Lee's Personal Vault", "T", "Your individual vault", "", ""};
    auto out = PersonalVaultFromTransfer(v, c.account_type);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(out->Type, "P");
    ASSERT_TRUE(out->EncAttrs.has_value());
    // The original key must still open the new attributes, which shows that the vault was sealed
    // anew without changing its key.
    auto plain = key->Decrypt(*out->EncAttrs);
    ASSERT_TRUE(plain.has_value());
    auto attrs = json::Unmarshal<local::VaultAttrs>(std::string(plain->begin(), plain->end()));
    ASSERT_TRUE(attrs.has_value());
    EXPECT_EQ(attrs->Name, c.name) << c.account_type;
    EXPECT_EQ(attrs->Type, "P");
    EXPECT_EQ(attrs->Desc, "Your individual vault");
    EXPECT_EQ(attrs->UUID, "vault");
  }
}

// The registration's verifier is the one its own parameters give for the credentials.
TEST(ProvisioningAuth, RegistrationVerifierMatchesItsParameters) {
  auto sk = crypto::GenerateSecretKey("A3");
  ASSERT_TRUE(sk.has_value());
  // The address is registered in mixed case, but the verifier below is computed from the
  // lower-case form. They match only if the derivation ignores the case of the address.
  auto reg = NewAuthRegistration("PBES2g-HS256", "Ann@Example.com", "pass word", *sk);
  ASSERT_TRUE(reg.has_value()) << reg.error().Message();
  EXPECT_EQ(reg->Method, "SRPg-4096");
  EXPECT_EQ(reg->Alg, "PBES2g-HS256");
  EXPECT_EQ(reg->Iterations, 100000u);
  // Strict decoding also proves that the salt is unpadded base64url.
  auto salt = base64::RawURLDecodeStrict(reg->Salt);
  ASSERT_TRUE(salt.has_value());
  EXPECT_EQ(salt->size(), 16u);
  auto v = crypto::VerifierForEmailPasswordAccountKeyUserAuth(
      "ann@example.com", "pass word", *sk, reg->Method, reg->Alg, reg->Iterations, reg->Salt);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(reg->V, v->ToHex());
  // The same credentials a second time must give another salt, so the salt is drawn for each
  // registration and not derived from the input.
  auto other = NewAuthRegistration("PBES2g-HS256", "Ann@Example.com", "pass word", *sk);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->Salt, reg->Salt);
}

}  // namespace
}  // namespace lmr::action
