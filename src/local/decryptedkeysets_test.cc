/*
 * Checks the opening and sealing of key sets against recorded known answers and against freshly
 * generated keys that are sealed and opened again. The known answers pin the order of opening, the
 * derived master unlock key and the JSON form. The edge cases alter copies of the same records to
 * reach the left-out, renamed and damaged paths. The recorded list has the group set at index 0
 * and the primary at index 1, and several tests depend on that order.
 */
#include "local/decryptedkeysets.h"

#include <gtest/gtest.h>

#include "base64/base64.h"
#include "json/codec.h"
#include "json/value.h"
#include "server/model/keyset.h"
#include "testutil/known_answers.h"

namespace lmr::local {
namespace {

using lmr::testing::FromHex;
using lmr::testing::KnownAnswers;

// Goes through json::Unmarshal instead of filling the model by hand, so the tests built on it also
// depend on the records' JSON member names.
model::EncryptedKeySets FixtureSets() {
  testutil::Json v = {{"version", 3}, {"keysets", KnownAnswers()["keySets"]["list"]}};
  return *json::Unmarshal<model::EncryptedKeySets>(v.dump());
}
Bytes FixtureMUK() { return FromHex(KnownAnswers()["keySets"]["mukHex"].get<std::string>()); }

// Keeps the order of the list, so comparing the result checks the order of opening and not just
// which sets were opened.
std::vector<std::string> Kids(const crypto::KeySets& sets) {
  std::vector<std::string> out;
  for (const auto& s : sets) out.push_back(s.KID);
  return out;
}

// Two fresh key sets, made once: key generation is the slow part.
struct Fresh {
  crypto::KeySet a, b;
};
const Fresh& FreshSets() {
  // A function-local static is built at the first call and shared by later ones, so tests must
  // leave both sets unchanged; the const reference holds them to that.
  static const Fresh f = [] {
    return Fresh{*crypto::NewRandomKeySet(), *crypto::NewRandomKeySet()};
  }();
  return f;
}

TEST(KeySets, KnownAnswerChainOpensPrimaryThenGroup) {
  auto sets = FixtureSets();
  EXPECT_EQ(sets.Version, 3);
  auto opened = DecryptEncryptedKeySets(FixtureMUK(), sets);
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_TRUE(opened->Primary);
  EXPECT_EQ(opened->Primary->KID, "fixedrsakidaaaaaaaaaaaaaaa");
  // The group is listed before the primary, yet it can open only after it, because its encSymKey
  // needs the primary's key pair.
  EXPECT_EQ(Kids(opened->All),
            KnownAnswers()["keySets"]["openedOrder"].get<std::vector<std::string>>());

  const crypto::KeySet& group = opened->All[1];
  SecretBytes sym_json = group.SymKey.Bytes();
  // Compared as parsed JSON and not as text, so whitespace plays no part.
  EXPECT_EQ(testutil::Json::parse(std::string(sym_json.begin(), sym_json.end())),
            KnownAnswers()["keySets"]["groupSymKey"]);
  EXPECT_EQ(group.KeyPair.KID, "groupkeysetaaaaaaaaaaaaaaa");
  // The primary key pair is the fixture RSA key.
  auto fixture =
      json::Unmarshal<jwk::RsaOaepMessage>(KnownAnswers()["rsa"]["privateKey"].dump())->Key();
  // D is the private exponent, so this shows that the private half came through, which the public
  // numbers alone would not.
  EXPECT_EQ(opened->Primary->KeyPair.D, fixture->D);
  EXPECT_EQ(opened->Primary->Fingerprint().Legible,
            KnownAnswers()["rsa"]["fingerprint"].get<std::string>());

  auto found = crypto::KeySetWithKID(opened->All, "groupkeysetaaaaaaaaaaaaaaa");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->KeyPair.N, group.KeyPair.N);
  EXPECT_FALSE(crypto::KeySetWithKID(opened->All, "nothing"));
}

TEST(KeySets, KnownAnswerMasterUnlockKeyOpensTheChain) {
  const auto& v = KnownAnswers()["keySets"];
  auto sk = crypto::NewSecretKey(v["secretKey"].get<std::string>());
  ASSERT_TRUE(sk);
  auto primary = FixtureSets().EncryptedByMP();
  ASSERT_TRUE(primary);
  auto muk =
      ComputeMUK(*primary, v["email"].get<std::string>(), v["password"].get<std::string>(), *sk);
  ASSERT_TRUE(muk) << muk.error().Message();
  // The same hex value is what FixtureMUK feeds to the chain, so this ties the derivation from
  // credentials to the opening tested above.
  EXPECT_EQ(lmr::testing::Hex(*muk), v["mukHex"].get<std::string>());
}

TEST(KeySets, ChainEdgeCases) {
  auto base = FixtureSets();
  // Both are references into base, so base must stay unmodified; each case below alters a copy of
  // its own.
  const auto& group = base.KeySets[0];
  const auto& primary = base.KeySets[1];

  // No "mp" key set: nothing, and no error.
  model::EncryptedKeySets no_mp;
  no_mp.KeySets = {group};
  auto none = DecryptEncryptedKeySets(FixtureMUK(), no_mp);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Primary);
  EXPECT_TRUE(none->All.empty());

  // A second "mp" key set and one encrypted by an unknown id are left out.
  model::EncryptedKeySets extra = base;
  model::EncryptedKeySet second_mp = primary;
  second_mp.UUID = "secondmpaaaaaaaaaaaaaaaaaa";
  // The broken data shows that this set is not tried at all: an attempt would fail and end the
  // whole operation. It is appended after the real primary, so EncryptedByMP must pick the first
  // match.
  second_mp.EncSymKey.Data = "broken";
  model::EncryptedKeySet orphan = group;
  orphan.UUID = "orphanaaaaaaaaaaaaaaaaaaaa";
  orphan.EncryptedBy = "nobodyaaaaaaaaaaaaaaaaaaaa";
  extra.KeySets.push_back(second_mp);
  extra.KeySets.push_back(orphan);
  auto partial = DecryptEncryptedKeySets(FixtureMUK(), extra);
  ASSERT_TRUE(partial) << partial.error().Message();
  EXPECT_EQ(Kids(partial->All),
            KnownAnswers()["keySets"]["openedOrder"].get<std::vector<std::string>>());

  // A key set listed under a uuid other than its key id still opens once, and the passes end.
  model::EncryptedKeySets renamed = base;
  // The group opens under its real key id, so its new uuid stays absent from the map and the
  // lookup by uuid cannot stop a second opening. Only the done flag does; without it every pass
  // would add another copy and report progress.
  renamed.KeySets[0].UUID = "renamedaaaaaaaaaaaaaaaaaaa";
  auto once = DecryptEncryptedKeySets(FixtureMUK(), renamed);
  ASSERT_TRUE(once);
  EXPECT_EQ(Kids(once->All),
            KnownAnswers()["keySets"]["openedOrder"].get<std::vector<std::string>>());

  // Any failure to open ends the whole operation.
  model::EncryptedKeySets damaged = base;
  // The replacement is another base64 letter, so the text still decodes and the failure comes from
  // the authentication tag. The choice between two letters guarantees a change: 'A' becomes 'B',
  // and anything else becomes 'A'.
  char& c = damaged.KeySets[0].EncPriKey.Data[3];
  c = c == 'A' ? 'B' : 'A';
  auto failed = DecryptEncryptedKeySets(FixtureMUK(), damaged);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "cipher: message authentication failed");

  // A wrong master unlock key shows as the authentication error of the primary key set.
  auto wrong = DecryptEncryptedKeySets(Bytes(32, 0), base);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "cipher: message authentication failed");

  // The right key bytes under the wrong id: the mismatch of ids is reported, not an authentication
  // failure.
  auto other_kid = DecryptWithSymmetricKey(primary, crypto::NewSymmetricKey("xyz", FixtureMUK()));
  ASSERT_FALSE(other_kid);
  EXPECT_EQ(other_kid.error().Message(),
            "Attempting to decrypt message with KID mp using KID xyz. Client used wrong Key.");
}

TEST(KeySets, EncryptedRecordsKeepTheirJsonForm) {
  const auto& list = KnownAnswers()["keySets"]["list"];
  auto set = json::Unmarshal<model::EncryptedKeySet>(list[1].dump());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->EncSymKey.Alg, "PBES2g-HS256");
  EXPECT_EQ(set->EncSymKey.P2C, 1000u);
  EXPECT_EQ(set->EncSymKey.Salt(), *base64::RawURLDecode("8OHSw7Sllod4aVpLPC0eDw"));
  // Only the payload, without the MUK parameters.
  json::Value payload = set->EncSymKey.ToMapStringInterface();
  // The five members are kid, enc, cty, iv and data, the same ones the written text below starts
  // with.
  EXPECT_EQ(payload.size(), 5u);
  EXPECT_FALSE(payload.contains("p2c"));

  std::string written = json::Marshal(*set);
  EXPECT_EQ(testutil::Json::parse(written), list[1]);
  // An optional member that the record lacks is left out altogether, not written as null or as an
  // empty object.
  EXPECT_EQ(written.find("encSPriKey"), std::string::npos);
  // Fixes the order of the members as text, which the comparison of parsed values does not
  // establish.
  EXPECT_TRUE(written.starts_with(
      R"({"uuid":"fixedrsakidaaaaaaaaaaaaaaa","encryptedBy":"mp","sn":1,"encSymKey":)"
      R"({"kid":"mp","enc":"A256GCM","cty":"q9+jwk+json","iv":"AQEBAQEBAQEBAQEB","data":)"));

  testutil::Json extra = list[1];
  // A number, a boolean and a null do not form a key message, so the round trip holds only if the
  // member is kept as generic JSON.
  extra["encSPriKey"] = {{"z", 1}, {"a", {true, nullptr}}};
  extra["spubKey"] = {{"kty", "EC"}};
  auto with = json::Unmarshal<model::EncryptedKeySet>(extra.dump());
  ASSERT_TRUE(with);
  EXPECT_EQ(testutil::Json::parse(json::Marshal(*with)), extra);

  // An RSA-sealed key carries empty MUK parameters, still written; a bad salt reads as empty.
  auto group = json::Unmarshal<model::EncryptedKeySet>(list[0].dump());
  EXPECT_TRUE(json::Marshal(group->EncSymKey).ends_with(R"("alg":"","p2c":0,"p2s":""})"));
  // The star lies outside the base64url alphabet, so decoding fails, and Salt() answers with no
  // bytes instead of an error.
  group->EncSymKey.P2S = "*";
  EXPECT_TRUE(group->EncSymKey.Salt().empty());
}

TEST(KeySets, NewKeySetsEncryptedThreeWaysOpenAgain) {
  const crypto::KeySet& set = FreshSets().a;
  const crypto::KeySet& owner = FreshSets().b;
  // A 128-bit uuid at five bits a character takes 26 characters: 25 hold 125 bits and the last
  // holds the other 3.
  EXPECT_EQ(set.KID.size(), 26u);
  EXPECT_EQ(set.SymKey.KID, set.KID);
  EXPECT_EQ(set.KeyPair.KID, set.KID);
  EXPECT_EQ(set.KeyPair.Alg, jwk::RsaOaepAlg::kRsaOaep);

  auto by_pair = EncryptKeySetWithKeyPair(set, owner.KeyPair);
  // Rebuilt from its message form, this key has no private numbers to draw on.
  auto by_pub = EncryptKeySetWithPubKey(set, *jwk::PubKeyMsgFromPubKey(owner.KeyPair).Key());
  auto by_sym = EncryptKeySetWithSymmetricKey(set, owner.SymKey);
  ASSERT_TRUE(by_pair && by_pub && by_sym);
  // Whatever the outer key, uuid, pubKey and encPriKey name the set being sealed, while
  // encryptedBy names the owner that can open it.
  for (const auto* e : {&*by_pair, &*by_pub, &*by_sym}) {
    EXPECT_EQ(e->UUID, set.KID);
    EXPECT_EQ(e->EncryptedBy, owner.KID);
    EXPECT_EQ(e->SN, 1u);
    EXPECT_EQ(e->PubKey.KID, set.KID);
    EXPECT_EQ(e->PubKey.N, base64::RawURLEncode(set.KeyPair.N));
    EXPECT_TRUE(e->EncSymKey.Alg.empty());
    EXPECT_EQ(e->EncSymKey.P2C, 0u);
    EXPECT_EQ(e->EncPriKey.KID, set.KID);
  }
  EXPECT_EQ(by_pair->EncSymKey.Enc, "RSA-OAEP");
  // RSA-OAEP uses no initialization vector, unlike the AES-GCM record checked next.
  EXPECT_TRUE(by_pair->EncSymKey.IV.empty());
  EXPECT_EQ(by_sym->EncSymKey.Enc, "A256GCM");

  // The first two records open with the same private key, since both were sealed to its public
  // half.
  for (const auto& opened : {DecryptWithKeyPairKey(*by_pair, owner.KeyPair),
                             DecryptWithKeyPairKey(*by_pub, owner.KeyPair),
                             DecryptWithSymmetricKey(*by_sym, owner.SymKey)}) {
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_EQ(opened->KID, set.KID);
    EXPECT_EQ(opened->SymKey.RawKey(), set.SymKey.RawKey());
    EXPECT_EQ(opened->KeyPair.D, set.KeyPair.D);
    // Qi is one of the CRT values, so the precomputed numbers survive sealing along with the
    // exponent.
    EXPECT_EQ(opened->KeyPair.Qi, set.KeyPair.Qi);
  }
}

TEST(KeySets, NewEncryptedKeySetIsAPrimaryKeySet) {
  std::string seen_alg;
  Bytes seen_salt;
  std::uint32_t seen_iterations = 0;
  const Bytes muk(32, 0x5a);
  // Records the arguments and answers with a fixed key, so that they can be compared with the
  // parameters stored in the record.
  MUKDeriver derive = [&](std::string_view alg, crypto::ByteView salt,
                          std::uint32_t iterations) -> Result<SecretBytes> {
    seen_alg = std::string(alg);
    seen_salt.assign(salt.begin(), salt.end());
    seen_iterations = iterations;
    return ToSecret(muk);
  };
  auto made = NewEncryptedKeySet("PBES2g-HS256", derive);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->EncryptedBy, "mp");
  EXPECT_EQ(made->SN, 1u);
  EXPECT_EQ(made->UUID.size(), 26u);
  EXPECT_EQ(made->PubKey.KID, made->UUID);
  EXPECT_EQ(made->EncPriKey.KID, made->UUID);
  // The outer layer names the master key, while the inner one above names the set itself.
  EXPECT_EQ(made->EncSymKey.KID, "mp");
  EXPECT_EQ(made->EncSymKey.Alg, "PBES2g-HS256");
  EXPECT_EQ(made->EncSymKey.P2C, 100000u);
  EXPECT_EQ(made->EncSymKey.Salt().size(), 16u);
  // Unpadded base64 carries six bits a character, so 16 bytes, or 128 bits, need 22 characters.
  EXPECT_EQ(made->EncSymKey.P2S.size(), 22u);
  EXPECT_EQ(seen_alg, "PBES2g-HS256");
  EXPECT_EQ(seen_salt, made->EncSymKey.Salt());
  EXPECT_EQ(seen_iterations, 100000u);

  model::EncryptedKeySets sets;
  sets.KeySets = {*made};
  auto opened = DecryptEncryptedKeySets(muk, sets);
  ASSERT_TRUE(opened) << opened.error().Message();
  ASSERT_TRUE(opened->Primary);
  EXPECT_EQ(opened->Primary->KID, made->UUID);
  EXPECT_EQ(opened->Primary->KeyPair.KID, made->UUID);
  EXPECT_EQ(jwk::PubKeyMsgFromPubKey(opened->Primary->KeyPair).N, made->PubKey.N);

  // With real credentials: the key set's own parameters give back the key that sealed it.
  auto sk = crypto::NewSecretKey("A3-ABC234-DEFGHJ-KLMNP-QRSTV-WXYZ2-34567");
  ASSERT_TRUE(sk);
  auto real = NewEncryptedKeySet("PBES2-HS256", "Wendy@Example.test", "pw", *sk);
  ASSERT_TRUE(real) << real.error().Message();
  // The address differs in letter case from the one used at creation, so the reopening below
  // succeeds only if the derivation ignores that case.
  auto real_muk = ComputeMUK(*real, "wendy@example.test", "pw", *sk);
  ASSERT_TRUE(real_muk);
  sets.KeySets = {*real};
  auto reopened = DecryptEncryptedKeySets(*real_muk, sets);
  ASSERT_TRUE(reopened) << reopened.error().Message();
  EXPECT_EQ(reopened->Primary->KID, real->UUID);

  MUKDeriver failing = [](std::string_view alg, crypto::ByteView,
                          std::uint32_t) -> Result<SecretBytes> {
    return Fail("Unknown MUK algorithm " + std::string(alg) + ".");
  };
  // The lower-case name comes back in the message, so the method reaches the deriver as given and
  // the deriver's error is returned unchanged.
  auto refused = NewEncryptedKeySet("pbes2g-hs256", failing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Unknown MUK algorithm pbes2g-hs256.");
}

}  // namespace
}  // namespace lmr::local
