/*
 * Pins the text and byte conversions of Int to small values, with unusable text expected to give 0
 * and not an error.
 */
#include "big/big.h"

#include <gtest/gtest.h>

namespace lmr::big {
namespace {

TEST(Big, FromStringCleansBlanksAndPrefix) {
  EXPECT_EQ(BigIntFromString("0x 1F"), Int(31));
  EXPECT_EQ(BigIntFromString("1f"), Int(31));
  EXPECT_EQ(BigIntFromString("00ff"), Int(255));
  EXPECT_TRUE(BigIntFromString("xyz").IsZero());
  EXPECT_TRUE(BigIntFromString("").IsZero());
  EXPECT_TRUE(BigIntFromString("0X1f").IsZero());  // only a lower-case x is a prefix
}

TEST(Big, FromBytesIsUnsignedBigEndian) {
  EXPECT_EQ(BigIntFromBytes(Bytes{0x00, 0x01, 0x00}), Int(256));
  EXPECT_TRUE(BigIntFromBytes(Bytes{}).IsZero());
  Int v = BigIntFromBytes(Bytes{0x80, 0x00});
  EXPECT_EQ(v.ToHex(), "8000");
  // 0x8000 fills two bytes, so two zero bytes go in front.
  EXPECT_EQ(v.ToBytesPadded(4), (Bytes{0, 0, 0x80, 0}));
}

TEST(Big, ToHexHasNoLeadingZeroDigit) {
  EXPECT_EQ(Int(10).ToHex(), "a");
  EXPECT_EQ(Int(0x1ff).ToHex(), "1ff");
  EXPECT_EQ(Int(0).ToHex(), "0");
  // In whole bytes the number is "0f00", and one zero digit comes off.
  EXPECT_EQ(BigIntFromBytes(Bytes{0x00, 0x0f, 0x00}).ToHex(), "f00");
}

}  // namespace
}  // namespace lmr::big
