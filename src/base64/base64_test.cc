#include "base64/base64.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

// Long text is read sixteen characters at a time where the processor allows: every byte value
// but "=" (padding has its own rules above) at places in and between the blocks is refused at
// its own position or read as the byte-wise reading does.
TEST(Base64, LongTextReadsAsTheByteWiseReading) {
  Bytes data;
  for (int n = 0; n < 60; ++n) data.push_back(static_cast<std::uint8_t>(n * 73 + 5));
  const std::string text = RawURLEncode(data);  // 80 characters, every letter class among them
  for (std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{33},
                         std::size_t{79}}) {
    for (int c = 0; c < 256; ++c) {
      if (c == '=') continue;
      std::string bad = text;
      bad[at] = static_cast<char>(c);
      auto got = RawURLDecodeStrict(bad);
      const bool alphabet = (std::isalnum(c) && c < 0x80) || c == '-' || c == '_';
      if (alphabet) {
        ASSERT_TRUE(got) << at << " " << c;
        EXPECT_EQ(RawURLEncode(*got), bad) << at << " " << c;
      } else {
        ASSERT_FALSE(got) << at << " " << c;
        EXPECT_EQ(got.error().Message(), "illegal base64 data at input byte " + std::to_string(at));
      }
    }
  }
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
