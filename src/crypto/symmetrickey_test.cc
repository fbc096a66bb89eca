/*
 * Pins the sealed form of payloads to stored answers, then checks round trips, the order and
 * wording of failures, and where base64 padding is tolerated. The sealing tests follow one path:
 * make a key, seal a short text, change a field of the message or the key, and open it again.
 * Error messages are compared whole, so rewording one in the implementation breaks these tests.
 * The last two tests cover only the JSON forms of the message and the key.
 */
#include "crypto/symmetrickey.h"

#include <gtest/gtest.h>

#include "base64/base64.h"
#include "json/codec.h"
#include "json/value.h"
#include "testutil/known_answers.h"

namespace lmr::crypto {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::KnownAnswers;

std::string Text(const SecretBytes& b) { return std::string(b.begin(), b.end()); }

// The stored answers and the expected error texts depend on this exact id and these 32 bytes, so
// neither can change alone.
SymmetricKey FixedKey() { return NewSymmetricKey("fixedkid", Bytes(32, 0x07)); }

TEST(SymmetricKey, KnownAnswers) {
  const auto& v = KnownAnswers()["symmetric"];
  SymmetricKey key = FixedKey();
  EXPECT_EQ(Text(key.Bytes()), v["keyJSON"].get<std::string>());

  // The nonce is supplied here because Encrypt draws a fresh one each time, and its output could
  // not be compared with a stored answer.
  Bytes nonce = FromHex(v["ivHex"].get<std::string>());
  auto sealed = detail::EncryptWithNonce(key, ToBytes(v["plaintext"].get<std::string>()), nonce);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(testutil::Json::parse(json::Marshal(*sealed)), v["sealed"]);
  // Comparing text also pins the member order and the lack of whitespace. The 44 characters of
  // data are 33 bytes: 17 of ciphertext and the 16-byte tag.
  EXPECT_EQ(json::Marshal(*sealed),
            R"({"kid":"fixedkid","enc":"A256GCM","cty":"q9+jwk+json","iv":"CQkJCQkJCQkJCQkJ",)"
            R"("data":"XKfs8dKcrkOaQLxXlIbH_alwyH5NXWSGU3wEHu7mLA9d"})");

  // Opens the stored message, not the one sealed above, so opening is checked independently of
  // this run's sealing.
  auto opened = key.Decrypt(*json::Unmarshal<jwk::JwkMessage>(v["sealed"].dump()));
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(Text(*opened), v["plaintext"].get<std::string>());

  // Sealing nothing gives the 16-byte tag alone, and opening it gives nothing back.
  auto empty = detail::EncryptWithNonce(key, Bytes{}, nonce);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Hex(*base64::RawURLDecode(empty->Data)), v["emptyTagHex"].get<std::string>());
  auto none = key.Decrypt(*empty);
  // An empty plaintext is a success that holds no bytes; failure shows in the result, not in the
  // emptiness of what it holds.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(SymmetricKey, RandomKeysSealFreshNoncesAndRoundTrip) {
  auto key = NewRandomSymmetricKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->KID.size(), 26u);
  EXPECT_EQ(key->RawKey().size(), 32u);
  auto named = NewRandomSymmetricKeyWithKID("abc");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->KID, "abc");
  EXPECT_NE(named->RawKey(), key->RawKey());

  Bytes plain = ToBytes("attack at dawn");
  auto a = key->Encrypt(plain);
  auto b = key->Encrypt(plain);
  ASSERT_TRUE(a && b);
  // Under GCM, one key with a repeated nonce repeats the keystream, so sealing the same text twice
  // must differ in both iv and data.
  EXPECT_NE(a->IV, b->IV);
  EXPECT_NE(a->Data, b->Data);
  EXPECT_EQ(a->KID, key->KID);
  EXPECT_EQ(a->Enc, "A256GCM");
  EXPECT_EQ(a->Cty, "q9+jwk+json");
  // GCM does not pad: 14 bytes of text become 14 + 16 = 30.
  EXPECT_EQ(base64::RawURLDecode(a->Data)->size(), plain.size() + 16);
  EXPECT_EQ(Text(*key->Decrypt(*b)), "attack at dawn");

  // A key read back from its JSON form opens what the original sealed.
  auto again = json::Unmarshal<SymmetricKey>(Text(key->Bytes()));
  ASSERT_TRUE(again);
  EXPECT_EQ(Text(*again->Decrypt(*a)), "attack at dawn");
}

TEST(SymmetricKey, OpenChecksInOrder) {
  SymmetricKey key = FixedKey();
  auto good = key.Encrypt(ToBytes("x"));
  ASSERT_TRUE(good);
  // Each change is made to a copy, so `good` stays openable for the reopening checks at the end.
  auto with = [&](auto change) {
    jwk::JwkMessage m = *good;
    change(m);
    return m;
  };
  SymmetricKey padded_key = key;
  padded_key.K = SecretText(std::string(key.K.view()) + "=");
  std::string flipped = good->Data;
  // Choosing between two letters guarantees a change whatever the random ciphertext starts with.
  // The first character carries only data bits, whereas the last may carry unused ones.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    // Must stay a reference: the opener loop below picks its cases by the key's address, and with
    // copies it would skip them all.
    const SymmetricKey& key;
    jwk::JwkMessage message;
    // Byte positions count from zero: "a+b" fails at its "+", byte 1, because the URL alphabet has
    // no "+".
    std::string error;
  } cases[] = {
      {"kid first, even with everything else wrong", key, with([](auto& m) {
         m.KID = "abc";
         m.Enc = "A128GCM";
         m.Data = "!";
       }),
       "Attempting to decrypt message with KID abc using KID fixedkid. Client used wrong Key."},
      {"enc", key, with([](auto& m) { m.Enc = "A128GCM"; }),
       "Wrong algorithm specified in message. Expected A256GCM, got A128GCM"},
      {"data decoding before the key", padded_key, with([](auto& m) { m.Data = "a+b"; }),
       "illegal base64 data at input byte 1"},
      {"strictly decoded key", padded_key, *good, "crypto/aes: invalid key size 0"},
      {"iv decoding", key, with([](auto& m) { m.IV = "@@"; }),
       "illegal base64 data at input byte 0"},
      {"no iv", key, with([](auto& m) { m.IV.clear(); }), "Invalid iv in the message: 0"},
      {"16-byte iv", key, with([](auto& m) { m.IV = base64::RawURLEncode(Bytes(16, 1)); }),
       "Invalid iv in the message: 16"},
      {"tampered data", key, with([&](auto& m) { m.Data = flipped; }),
       "cipher: message authentication failed"},
      {"data shorter than a tag", key, with([](auto& m) { m.Data = "AAAA"; }),
       "cipher: message authentication failed"},
  };
  // "AAAA" decodes to 3 bytes, too few for a tag, yet it must report the same error as tampered
  // data.
  for (const auto& c : cases) {
    auto r = c.key.Decrypt(c.message);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
  }
  // One opener through the cases: each fails alike, and leaves it able to open the next message.
  Opener opener(key);
  for (const auto& c : cases) {
    // An opener is bound to one key, so the cases with the padded key cannot go through it.
    if (&c.key != &key) continue;
    auto r = opener.Open(c.message);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error) << c.name;
    auto next = opener.Open(*good);
    ASSERT_TRUE(next) << c.name << ": " << next.error().Message();
    EXPECT_EQ(Text(*next), "x") << c.name;
  }
}

TEST(SymmetricKey, LenientPayloadStrictKey) {
  SymmetricKey key = FixedKey();
  auto m = key.Encrypt(ToBytes("twelve bytes"));
  ASSERT_TRUE(m);
  // 12 + 16 bytes encode to 38 characters: the padded form ends in "==" and still opens.
  m->Data += "==";
  // The content type takes no part in opening. The seal covers no additional data, so a changed
  // cty goes unnoticed and callers cannot rely on it.
  m->Cty = "anything at all";
  EXPECT_EQ(Text(*key.Decrypt(*m)), "twelve bytes");
  m->Cty.clear();
  EXPECT_TRUE(key.Decrypt(*m));

  SymmetricKey padded = key;
  padded.K = SecretText(std::string(key.K.view()) + "=");
  // Padding that the payload tolerates empties the key. RawKey reports no error itself; the
  // failure surfaces only when the cipher is given 0 bytes.
  EXPECT_TRUE(padded.RawKey().empty());
  auto sealed = padded.Encrypt(ToBytes("x"));
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().Message(), "crypto/aes: invalid key size 0");

  // AES-128 and AES-192 keys work; other sizes fail at the cipher.
  for (std::size_t size : {16u, 24u}) {
    SymmetricKey k = NewSymmetricKey("k", Bytes(size, 3));
    auto s = k.Encrypt(ToBytes("y"));
    ASSERT_TRUE(s) << size;
    EXPECT_EQ(Text(*k.Decrypt(*s)), "y");
  }
  // NewSymmetricKey accepts any length, so a wrong size first shows on use. These 31 bytes decode
  // properly, hence 31 in the error and not 0.
  auto odd = NewSymmetricKey("k", Bytes(31, 3)).Encrypt(ToBytes("y"));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().Message(), "crypto/aes: invalid key size 31");
}

TEST(SymmetricKey, DecryptRaw) {
  SymmetricKey key = FixedKey();
  auto m = key.Encrypt(ToBytes("document body"));
  ASSERT_TRUE(m);
  // DecryptRaw takes decoded bytes with the tag at the end: here 13 + 16 = 29.
  Bytes data = *base64::RawURLDecode(m->Data);
  Bytes nonce = *base64::RawURLDecode(m->IV);
  // No key id or algorithm check.
  SymmetricKey other_id = key;
  other_id.KID = "someone-else";
  other_id.Alg = "other";
  auto opened = other_id.DecryptRaw(data, nonce);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Text(*opened), "document body");

  // The data is still intact here, so the nonce length alone causes the refusal.
  auto short_nonce = key.DecryptRaw(data, Bytes(8, 0));
  ASSERT_FALSE(short_nonce);
  EXPECT_EQ(short_nonce.error().Message(), "Invalid iv in the message: 8");
  // The last byte belongs to the tag, and one flipped bit there is enough. This comes last because
  // the checks above need the data unchanged.
  data.back() ^= 1;
  EXPECT_EQ(key.DecryptRaw(data, nonce).error().Message(), "cipher: message authentication failed");
}

TEST(JwkMessage, ParsingAndGenericForm) {
  // Member names match regardless of case, unknown members are passed over, and absent ones leave
  // their strings empty.
  auto m = jwk::InitJwkMessage(R"({"KID":"a","enc":"A256GCM","data":"xyz","extra":[1]})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->KID, "a");
  EXPECT_TRUE(m->IV.empty());
  EXPECT_TRUE(m->Cty.empty());
  // No empty iv key is ever written.
  EXPECT_EQ(json::Marshal(*m), R"({"kid":"a","enc":"A256GCM","cty":"","data":"xyz"})");
  // The generic form has the same members as the text: cty stays though empty, while iv is left
  // out.
  EXPECT_EQ(m->ToMapStringInterface(),
            json::Value::parse(R"({"kid":"a","enc":"A256GCM","cty":"","data":"xyz"})"));

  EXPECT_EQ(jwk::InitJwkMessage("{").error().Message(), "unexpected end of JSON input");
  EXPECT_EQ(jwk::InitJwkMessage(R"({"iv":7})").error().Message(),
            "json: field \"iv\": json: cannot unmarshal number into string");
}

TEST(SymmetricKey, JsonAlwaysCarriesAllSixKeys) {
  SymmetricKey empty;
  // An empty list is written as [], not null.
  EXPECT_EQ(Text(empty.Bytes()), R"({"alg":"","kid":"","k":"","key_ops":[],"ext":false,"kty":""})");
  auto read =
      json::Unmarshal<SymmetricKey>(KnownAnswers()["symmetric"]["keyJSON"].get<std::string>());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->RawKey(), ToSecret(Bytes(32, 0x07)));
  EXPECT_EQ(read->KeyOps, (std::vector<std::string>{"encrypt", "decrypt"}));
  EXPECT_TRUE(read->Ext);
}

}  // namespace
}  // namespace lmr::crypto
