#include "base64/base64.h"

#include <gtest/gtest.h>

namespace lmr::base64 {
namespace {

TEST(Base64, EncodesUrlAlphabetWithoutPadding) {
  EXPECT_EQ(RawURLEncode(Bytes{}), "");
  EXPECT_EQ(RawURLEncode(Bytes{0xFB, 0xFF, 0xBF}), "-_-_");
  EXPECT_EQ(RawURLEncode(ToBytes("a")), "YQ");
  EXPECT_EQ(URLEncode(ToBytes("a")), "YQ==");
  EXPECT_EQ(RawURLEncode(ToBytes("ab")), "YWI");
  EXPECT_EQ(URLEncode(ToBytes("ab")), "YWI=");
}

TEST(Base64, LenientDecoderAcceptsMissingOrPresentPadding) {
  for (const char* text : {"YQ", "YQ=="}) {
    auto got = RawURLDecode(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(ToString(*got), "a");
  }
  EXPECT_EQ(ToString(*RawURLDecode("YWJj")), "abc");
}

TEST(Base64, DecodersRefuseBadText) {
  struct Case {
    const char* text;
    bool lenient_ok, strict_ok, padded_ok;
  } cases[] = {
      {"Y", false, false, false},     {"YQ+/", false, false, false}, {"YQ", true, true, false},
      {"YQ==", true, false, true},    {"YQ=", true, false, false},   {"Y===", false, false, false},
      {"", true, true, true},         {"Y=Q=", false, false, false}, {"YWI=", true, false, true},
      {"YWJjYQ==", true, false, true}, {"YWJjYQ+/", false, false, false},
      {"YWJj=WJj", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RawURLDecode(c.text).has_value(), c.lenient_ok) << c.text;
    EXPECT_EQ(RawURLDecodeStrict(c.text).has_value(), c.strict_ok) << c.text;
    EXPECT_EQ(URLDecode(c.text).has_value(), c.padded_ok) << c.text;
  }
  EXPECT_EQ(RawURLDecode("YQ+/").error().Message(), "illegal base64 data at input byte 2");
  // After whole groups the position still counts from the start of the text.
  EXPECT_EQ(RawURLDecode("YWJjYWJjYQ+/").error().Message(), "illegal base64 data at input byte 10");
  EXPECT_EQ(RawURLDecode("YWJj=WJj").error().Message(), "illegal base64 data at input byte 4");
}

TEST(Base64, RoundTripsEveryLength) {
  Bytes data;
  for (int n = 0; n < 40; ++n) {
    auto back = RawURLDecodeStrict(RawURLEncode(data));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
    EXPECT_EQ(*URLDecode(URLEncode(data)), data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

}  // namespace
}  // namespace lmr::base64
