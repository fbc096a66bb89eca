/*
 * Checks RSA-OAEP keys in their two forms: messages, whose members are JSON text, and keys, whose
 * members are bytes. A typical test parses the stored private key, turns the message into a key
 * with Key(), seals with Encrypt and opens the resulting JwkMessage with Decrypt. Expected ids,
 * lengths and fingerprints come from the known answers or are written out for that stored key,
 * while two tests generate keys of their own. Each call of a fixture helper builds a new object,
 * so a test may change its members without affecting another.
 */
#include "crypto/jwk/rsaoaep.h"

#include <gtest/gtest.h>

#include <functional>

#include "base64/base64.h"
#include "crypto/sha/sha.h"
#include "json/codec.h"
#include "testutil/known_answers.h"

namespace lmr::jwk {
namespace {

using lmr::testing::KnownAnswers;

// Copies a secret into an ordinary string so that it can be compared with string literals and
// parsed as JSON.
std::string Text(const SecretBytes& b) { return std::string(b.begin(), b.end()); }

// The result is dereferenced unchecked, so these tests rely on the stored private key parsing and,
// in FixtureKey, on its members decoding.
RsaOaepMessage FixtureMessage() {
  return *json::Unmarshal<RsaOaepMessage>(KnownAnswers()["rsa"]["privateKey"].dump());
}
RsaOaep FixtureKey() { return *FixtureMessage().Key(); }

TEST(RsaOaep, AlgorithmNames) {
  EXPECT_EQ(InitRsaOaepAlg("RSA-OAEP"), RsaOaepAlg::kRsaOaep);
  EXPECT_EQ(InitRsaOaepAlg("RSA-OAEP-256"), RsaOaepAlg::kRsaOaep256);
  // Names match exactly: lower case, another hash size and another padding scheme all give kNone.
  for (const char* other : {"", "rsa-oaep", "RSA-OAEP-512", "RSA1_5"}) {
    EXPECT_EQ(InitRsaOaepAlg(other), RsaOaepAlg::kNone) << other;
  }
  EXPECT_EQ(RsaOaepAlgName(RsaOaepAlg::kNone), "");
}

TEST(RsaOaep, FingerprintKnownAnswers) {
  const auto& v = KnownAnswers()["rsa"];
  auto msg = json::Unmarshal<PubKeyMsg>(v["pubKey"].dump());
  ASSERT_TRUE(msg);
  Fingerprint fp = msg->Fingerprint();
  EXPECT_EQ(fp.Legible, v["fingerprint"].get<std::string>());
  EXPECT_EQ(fp.Kind, "RSA");
  EXPECT_EQ(fp.Uses, (std::vector<std::string>{"encrypt", "decrypt"}));
  EXPECT_TRUE(fp.KID.empty());

  // The input starts with the length of E in decimal and a zero byte: "3" 0x00 for 65537.
  auto key = msg->Key();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->E, (Bytes{1, 0, 1}));
  Bytes input = {'3', 0, 1, 0, 1};
  input.insert(input.end(), key->N.begin(), key->N.end());
  // Four hex digits cover the first two bytes, '3' (0x33) and the zero byte: "3300".
  EXPECT_EQ(lmr::testing::Hex(input).substr(0, 4),
            v["fingerprintInputPrefixHex"].get<std::string>());
  auto digest = sha::Sha256(input);
  EXPECT_TRUE(std::equal(fp.Data.begin(), fp.Data.end(), digest.begin()));

  // n with "=" padding decodes to the same key, so the fingerprint is the same.
  PubKeyMsg padded = *msg;
  padded.N = base64::URLEncode(key->N);
  // Guards the next check: if both texts were the same, equal fingerprints would prove nothing
  // about padding.
  ASSERT_NE(padded.N, msg->N);
  EXPECT_EQ(padded.Fingerprint().Legible, v["fingerprintPaddedN"].get<std::string>());
  // Byte forms have the single use "encrypt"; so do messages without key_ops.
  EXPECT_EQ(key->Fingerprint().Uses, (std::vector<std::string>{"encrypt"}));
  // The uses differ between the two forms but the legible text does not, so the uses are no part
  // of what is hashed.
  EXPECT_EQ(key->Fingerprint().Legible, fp.Legible);
  padded.KeyOps.clear();
  EXPECT_EQ(padded.Fingerprint().Uses, (std::vector<std::string>{"encrypt"}));
  EXPECT_EQ(json::Marshal(fp),
            R"({"kty":"RSA","kid":"","keyOps":["encrypt","decrypt"],"legible":")" + fp.Legible +
                R"(","owner":""})");
}

TEST(RsaOaep, SealAndOpen) {
  RsaOaep key = FixtureKey();
  Bytes plain = ToBytes(R"({"k":"a vault key"})");
  auto a = key.Encrypt(plain);
  // Seen as a PubKey, the same object still encrypts, and Decrypt below opens the result like the
  // first one.
  auto b = static_cast<const PubKey&>(key).Encrypt(plain);
  ASSERT_TRUE(a && b) << (a ? b.error().Message() : a.error().Message());
  // OAEP mixes random bytes into each encryption, so sealing the same plaintext twice must give
  // different data.
  EXPECT_NE(a->Data, b->Data);
  EXPECT_EQ(a->KID, "fixedrsakidaaaaaaaaaaaaaaa");
  EXPECT_EQ(a->Enc, "RSA-OAEP");
  EXPECT_EQ(a->Cty, "q9+jwk+json");
  EXPECT_TRUE(a->IV.empty());
  EXPECT_EQ(a->Data.size(), KnownAnswers()["rsa"]["oaepDataLength"].get<std::size_t>());
  // The block is as long as the 256-byte modulus: 85 groups of three bytes and one byte over,
  // hence 340 + 2 characters and two "=" signs, 344 in all.
  EXPECT_TRUE(a->Data.ends_with("=="));
  EXPECT_EQ(Text(*key.Decrypt(*a)), Text(ToSecret(plain)));
  EXPECT_EQ(Text(*key.Decrypt(*b)), Text(ToSecret(plain)));

  // Unpadded data and any enc value open too: the key's own algorithm decides.
  JwkMessage loose = *a;
  // Drops the two "=" signs, leaving 342 characters.
  loose.Data.resize(loose.Data.size() - 2);
  loose.Enc.clear();
  EXPECT_TRUE(key.Decrypt(loose));
}

TEST(RsaOaep, AKeyWhoseMembersChangeOpensWithTheNewOnes) {
  RsaOaep fixed = FixtureKey();
  auto other = NewRsaOaep(RsaOaepAlg::kRsaOaep);
  ASSERT_TRUE(other);
  auto for_fixed = fixed.Encrypt(ToBytes("fixed"));
  auto for_other = other->Encrypt(ToBytes("other"));
  ASSERT_TRUE(for_fixed && for_other);

  RsaOaep key = fixed;
  ASSERT_TRUE(key.Decrypt(*for_fixed));  // the first decryption builds the key
  RsaOaep copy = key;                    // a copy shares what was built
  // From here the members no longer match what the first decryption built. Decrypt has to notice
  // this and build again, or it would use the old private key on a message sealed for the new one.
  key.N = other->N;
  key.E = other->E;
  key.D = other->D;
  key.P = other->P;
  key.Q = other->Q;
  key.Dp = other->Dp;
  key.Dq = other->Dq;
  key.Qi = other->Qi;
  // The id has to change with the numbers, because Decrypt compares it with the message's KID.
  key.KID = other->KID;
  auto opened = key.Decrypt(*for_other);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(Text(*opened), "other");
  // The copy kept its old members, so rebuilding for `key` must not disturb what the two had
  // shared.
  EXPECT_EQ(Text(*copy.Decrypt(*for_fixed)), "fixed");
}

TEST(RsaOaep, HashFollowsTheKey) {
  RsaOaep sha256 = FixtureKey();
  // Only the algorithm changes; the RSA numbers stay. It selects the OAEP hash and the `enc` value
  // written into the message.
  sha256.Alg = RsaOaepAlg::kRsaOaep256;
  auto m = sha256.Encrypt(ToBytes("secret"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Enc, "RSA-OAEP-256");
  EXPECT_EQ(Text(*sha256.Decrypt(*m)), "secret");

  RsaOaep sha1 = FixtureKey();
  // Both keys have the same KID and numbers, so the id check passes and the failure comes from the
  // hash: SHA-1 here, SHA-256 when sealing.
  auto wrong = sha1.Decrypt(*m);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Message().starts_with("crypto/rsa: decryption error"))
      << wrong.error().Message();
}

// Each case changes one thing in a setup that otherwise works, so the message tells which check
// refused it. For the size limit at the end, a 256-byte modulus with SHA-1 leaves 256 - 2 * 20 - 2
// = 214 bytes for the plaintext, and 300 bytes do not fit.
TEST(RsaOaep, Errors) {
  RsaOaep key = FixtureKey();
  auto m = key.Encrypt(ToBytes("x"));
  ASSERT_TRUE(m);

  JwkMessage other = *m;
  other.KID = "abc";
  EXPECT_EQ(key.Decrypt(other).error().Message(),
            "Attempting to decrypt message with KID abc using KID fixedrsakidaaaaaaaaaaaaaaa. "
            "Client used wrong Key.");
  // The static type decides: seen as a PubKey, even an object that holds the private members
  // refuses to decrypt.
  EXPECT_EQ(static_cast<const PubKey&>(key).Decrypt(*m).error().Message(),
            "Cannot decrypt with a public key");

  JwkMessage bad_data = *m;
  // '+' belongs to the standard base64 alphabet but not to the URL one; the reported position
  // counts from 0.
  bad_data.Data[5] = '+';
  EXPECT_EQ(key.Decrypt(bad_data).error().Message(), "illegal base64 data at input byte 5");
  JwkMessage damaged = *m;
  // Choosing between 'A' and 'B' makes sure the character really changes and stays valid base64,
  // so the error comes from RSA and not from the decoder.
  damaged.Data[5] = damaged.Data[5] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(key.Decrypt(damaged).error().Message().starts_with("crypto/rsa: decryption error"));

  // A key with no algorithm names no hash: both directions refuse it.
  RsaOaep none = key;
  none.Alg = RsaOaepAlg::kNone;
  auto enc = none.Encrypt(ToBytes("x"));
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().Message(),
            "crypto/rsa: the key names no RSA-OAEP algorithm, so no hash can be chosen");
  EXPECT_EQ(none.Decrypt(*m).error().Message(), enc.error().Message());

  // Too much for one block.
  EXPECT_TRUE(
      key.Encrypt(Bytes(300, 1)).error().Message().starts_with("crypto/rsa: encryption error"));
}

TEST(RsaOaep, KeyDecodingNamesTheFirstBadMember) {
  // `bad` lists the members to spoil, separated by spaces, and `error` names the one that must be
  // reported. Together the cases put d before dp and e, dq before e, e before n and p, and n
  // before qi.
  struct Case {
    const char* bad;
    const char* error;
  } cases[] = {
      {"d dp e", "invalid RSA key member \"d\": illegal base64 data at input byte 0"},
      {"dq e", "invalid RSA key member \"dq\": illegal base64 data at input byte 0"},
      {"e n p", "invalid RSA key member \"e\": illegal base64 data at input byte 0"},
      {"n qi", "invalid RSA key member \"n\": illegal base64 data at input byte 0"},
      {"qi", "invalid RSA key member \"qi\": illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    testutil::Json v = KnownAnswers()["rsa"]["privateKey"];
    std::string bad = c.bad;
    // Splits the list at spaces. For "d dp e", `at` goes 0, 2, 5 and yields "d", "dp" and "e"; the
    // last find returns npos, which makes substr take the rest and ends the loop.
    for (std::size_t at = 0; at != std::string::npos;) {
      auto next = bad.find(' ', at);
      v[bad.substr(at, next - at)] = "*";
      at = next == std::string::npos ? next : next + 1;
    }
    auto msg = json::Unmarshal<RsaOaepMessage>(v.dump());
    // Parsing succeeds even with spoiled members, since a message holds them as text; Key() is
    // where they are decoded.
    ASSERT_TRUE(msg);
    auto key = msg->Key();
    ASSERT_FALSE(key) << c.bad;
    EXPECT_EQ(key.error().Message(), c.error) << c.bad;
  }
  // Assigning to the base type keeps the public members only. In "n*" the first character is
  // valid, so the error is at byte 1.
  PubKeyMsg pub = FixtureMessage();
  pub.N = "n*";
  EXPECT_EQ(pub.Key().error().Message(),
            "invalid RSA key member \"n\": illegal base64 data at input byte 1");
  // No fingerprint can be made of it, and the public key output leaves it out.
  EXPECT_TRUE(pub.Fingerprint().Legible.empty());
  EXPECT_EQ(pub.ToJSON().find("fingerprint"), std::string::npos);
}

TEST(RsaOaep, PublicOutputHidesPrivateMembers) {
  RsaOaepMessage msg = FixtureMessage();
  const auto& v = KnownAnswers()["rsa"];
  std::string expected =
      R"({"pubKey":{"alg":"RSA-OAEP","ext":true,"e":"AQAB","n":")" +
      v["pubKey"]["n"].get<std::string>() +
      R"(","key_ops":["encrypt","decrypt"],"kty":"RSA","kid":"fixedrsakidaaaaaaaaaaaaaaa"},)" +
      R"("fingerprint":")" + v["fingerprint"].get<std::string>() + R"("})";
  // ToJSON gives the public form even on a private message. The private members are written by
  // Bytes(), which the round-trip test below uses.
  EXPECT_EQ(msg.ToJSON(), expected);
  EXPECT_EQ(static_cast<const PubKeyMsg&>(msg).ToJSON(), expected);
  // The expected side is parsed and written again, so spacing and member order in the stored JSON
  // do not matter.
  EXPECT_EQ(json::Marshal(PubKeyMsgFromPubKey(FixtureKey())),
            json::Marshal(*json::Unmarshal<PubKeyMsg>(v["pubKey"].dump())));
}

TEST(RsaOaep, GeneratedKeysRoundTripThroughJson) {
  auto msg = NewRsaOaepMessage(RsaOaepAlg::kRsaOaep);
  ASSERT_TRUE(msg) << msg.error().Message();
  EXPECT_EQ(msg->Alg, "RSA-OAEP");
  EXPECT_TRUE(msg->Ext);
  // "AQAB" is the base64 of the bytes 1, 0, 1, the exponent 65537.
  EXPECT_EQ(msg->E, "AQAB");
  EXPECT_EQ(msg->Kty, "RSA");
  EXPECT_EQ(msg->KeyOps, (std::vector<std::string>{"encrypt", "decrypt"}));
  EXPECT_EQ(msg->KID.size(), 26u);

  SecretBytes js = msg->Bytes();
  auto back = json::Unmarshal<RsaOaepMessage>(Text(js));
  ASSERT_TRUE(back);
  auto key = back->Key();
  ASSERT_TRUE(key) << key.error().Message();
  // 256 bytes are 2048 bits, and each of the two primes has half of that.
  EXPECT_EQ(key->N.size(), 256u);
  EXPECT_EQ(key->P.size(), 128u);
  EXPECT_EQ(key->Alg, RsaOaepAlg::kRsaOaep);
  EXPECT_EQ(json::Marshal(RsaOaepMessageFromKey(*key)), Text(js));

  // The sender's side: only the public message is made from the key, decoded again and encrypted
  // to; the private key then opens the result.
  auto sealed = PubKeyMsgFromPubKey(*key).Key()->Encrypt(ToBytes("hello"));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(Text(*key->Decrypt(*sealed)), "hello");
}

TEST(RsaOaep, OnlyAStrongPublicKeyIsEncryptedTo) {
  // Copying into a PubKey drops the private members. Every case below changes a fresh copy of this
  // key.
  const PubKey good = FixtureKey();
  ASSERT_EQ(good.N.size(), 256u);
  const Bytes all_ones(256, 0xff);  // 2^2048 - 1: odd, of the right size, divisible by 3
  // `change` spoils a good key in one respect, and `why` is the end of the expected refusal. The
  // values sit close to the limits: 2049 bytes are 16392 bits, 8 too many; 65535 is odd but too
  // small; 65538 is large enough but even.
  struct Case {
    std::string name;
    std::function<void(PubKey&)> change;
    std::string why;  // empty: the key is encrypted to
  } cases[] = {
      {"the fixture key", [](PubKey&) {}, ""},
      {"leading zero bytes do not count", [](PubKey& k) { k.N.insert(k.N.begin(), 2, 0); }, ""},
      {"the exponent 65539", [](PubKey& k) { k.E = {0x01, 0x00, 0x03}; }, ""},
      {"a 1,600-bit modulus",
       [](PubKey& k) {
         // Keeps the 200 most significant bytes, 1600 bits. The lowest bit is then set so that the
         // modulus is not even as well, which has an error of its own.
         k.N.resize(200);
         k.N.back() |= 1;
       },
       "its modulus has 1600 bits, not 2048 to 16384"},
      {"a modulus of 16,392 bits", [](PubKey& k) { k.N.assign(2049, 0xff); },
       "its modulus has 16392 bits, not 2048 to 16384"},
      {"an even modulus", [](PubKey& k) { k.N.back() &= 0xfe; }, "its modulus is even"},
      {"a modulus with a small factor", [&](PubKey& k) { k.N = all_ones; },
       "its modulus fails the public key check (a small factor, a prime or a power)"},
      {"the exponent 1", [](PubKey& k) { k.E = {1}; }, "its exponent is below 65537"},
      {"the exponent 3", [](PubKey& k) { k.E = {0, 3}; }, "its exponent is below 65537"},
      {"the exponent 65535", [](PubKey& k) { k.E = {0x00, 0xff, 0xff}; },
       "its exponent is below 65537"},
      {"no exponent", [](PubKey& k) { k.E.clear(); }, "its exponent is below 65537"},
      {"an even exponent", [](PubKey& k) { k.E = {0x01, 0x00, 0x02}; }, "its exponent is even"},
      {"an exponent of 2^256 + 1",
       [](PubKey& k) {
         // 33 bytes with a 1 at each end are 2^256 + 1: odd and above 65537, so only the upper
         // limit can refuse it.
         k.E.assign(33, 0);
         k.E.front() = 1;
         k.E.back() = 1;
       },
       "its exponent is 2^256 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PubKey key = good;
    // The refusal quotes the key's id, so a fixed one is set here.
    key.KID = "weakkey";
    c.change(key);
    auto sealed = key.Encrypt(ToBytes(R"({"k":"a vault key"})"));
    if (c.why.empty()) {
      EXPECT_TRUE(sealed) << sealed.error().Message();
    } else {
      ASSERT_FALSE(sealed);
      EXPECT_EQ(sealed.error().Message(),
                "refusing to encrypt to RSA public key \"weakkey\": " + c.why);
    }
  }
}

}  // namespace
}  // namespace lmr::jwk
