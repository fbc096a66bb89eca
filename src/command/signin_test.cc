/*
 * Tests the sign-in helpers that need no server or typed input: the variable-name suffix, the
 * numerals in the code prompt, the refusal of unsuitable Duo devices, and the digit filter for
 * typed codes.
 */
#include "command/signin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "util/bytes.h"

namespace lmr::command {
namespace {

TEST(SanitizedEnvVarNameTest, EveryOtherCharacterBecomesOneUnderscore) {
  struct Case {
    std::string in, want;
  };
  // The literal with the invalid bytes is split before "b", because a hex escape would otherwise
  // take that letter as another digit.
  for (const Case& c : std::vector<Case>{
           {"my-team", "my_team"},
           {"Team_01", "Team_01"},
           {"", ""},
           {"caf\xC3\xA9", "caf_"},          // one code point, two bytes
           {"\xF0\x9F\x94\x91key", "_key"},  // four bytes
           {"a\xFF\xFE"
            "b",
            "a__b"},                 // invalid bytes count one each
           {"\xE2\x82", "__"},       // a cut sequence
           {"\xED\xA0\x80", "___"},  // an encoded surrogate is not valid
       }) {
    EXPECT_EQ(sanitizedEnvVarName(c.in), c.want) << c.in;
  }
}

TEST(SecondFactorPromptsTest, EnglishNumerals) {
  EXPECT_EQ(englishNumeral(6), "six");
  EXPECT_EQ(englishNumeral(8), "eight");
  EXPECT_EQ(englishNumeral(7), "7");
}

TEST(SecondFactorPromptsTest, DuoNeedsAPushOrPhoneCapability) {
  server::DuoDevice sms_only{"D1", "phone", "Phone", "XXX-0100", {"sms"}};
  std::ostringstream notices;
  auto chosen = ChooseDuoDeviceAndMethod({sms_only}, notices);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().Message(),
            "Method not supported. Enroll a device with \"Push\" or \"Call\" capabilities.");
  // An empty device list fails in the same way, before standard input is read.
  EXPECT_FALSE(ChooseDuoDeviceAndMethod({}, notices));
}

TEST(SecondFactorPromptsTest, TypedCodesKeepOnlyTheirDigits) {
  // The bytes D9 A3 are a non-ASCII digit, the Arabic-Indic three, and must be dropped with the
  // spaces, the dash and the carriage return.
  EXPECT_EQ(server::DigitsOnly(ToBytes("123 456")), "123456");
  EXPECT_EQ(server::DigitsOnly(ToBytes(" 12-34\xD9\xA3"
                                       "5\r")),
            "12345");
}

}  // namespace
}  // namespace lmr::command
