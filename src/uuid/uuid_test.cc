/*
 * Checks the identifier's two text forms, the rule for client identifiers and the padded base32
 * encoder. Random identifiers test what must hold for any value, fixed bytes the exact text.
 */
#include "uuid/uuid.h"

#include <gtest/gtest.h>

#include "base32/base32.h"

namespace lmr::uuid {
namespace {

TEST(Uuid, ShortFormIsAClientUuidAndLongFormIsNot) {
  for (int i = 0; i < 20; ++i) {
    auto id = New();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->Short().size(), 26u);
    EXPECT_TRUE(IsValidClientUUID(id->Short())) << id->Short();
    EXPECT_FALSE(IsValidClientUUID(id->Long()));
  }
}

TEST(Uuid, LongFormGroupsUpperCaseHex) {
  Bytes ab(16, 0xAB);
  EXPECT_EQ(NewFromBytes(ab.data(), ab.size()).Long(), "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB");
  Bytes one{1, 2};
  UUID id = NewFromBytes(one.data(), one.size());
  EXPECT_EQ(id.ToBytes(), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Five bits a character: 01 02 is 00000 00100 00001 0..., so a, e, b, then all a.
  EXPECT_EQ(id.Short(), "aebaaaaaaaaaaaaaaaaaaaaaaa");
}

TEST(Uuid, ClientUuidRule) {
  EXPECT_TRUE(IsValidClientUUID("01234567890123456789012345"));
  EXPECT_TRUE(IsValidClientUUID("abcdefghijklmnopqrstuvwxyz"));
  // One too short, one too long, then 26 bytes with a wrong character; the last ends in a two-byte
  // letter.
  for (const char* bad : {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxyza",
                          "Abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxy-",
                          "abcdefghijklmnopqrstuvwx\xc3\xa9"}) {
    EXPECT_FALSE(IsValidClientUUID(bad)) << bad;
  }
}

TEST(Base32, EncodesUpperCaseWithPadding) {
  Bytes data = ToBytes("foobar");
  EXPECT_EQ(base32::StdEncode(data.data(), data.size()), "MZXW6YTBOI======");
}

}  // namespace
}  // namespace lmr::uuid
