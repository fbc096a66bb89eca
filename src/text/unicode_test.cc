#include "text/unicode.h"

#include <gtest/gtest.h>

namespace lmr::text {
namespace {

TEST(Unicode, EqualFoldUsesSimpleCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"session", "SESSION", true},
      {"Ünïcode", "üNÏCODE", true},
      {"\xce\xa3", "\xcf\x82", true},  // capital sigma and final sigma fold alike
      {"Straße", "STRASSE", false},    // full folding would make these equal; simple does not
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Unicode, NfkdDecomposesCompatibilityCharacters) {
  EXPECT_EQ(NFKD("\xef\xac\x81"), "fi");           // the "fi" ligature
  EXPECT_EQ(NFKD("\xc3\xa9"), "e\xcc\x81");       // é becomes e + combining acute
  EXPECT_EQ(NFKD("\xe2\x85\xa8"), "IX");           // Roman numeral nine
}

TEST(Unicode, TrimSpaceRemovesWhiteSpacePropertyOnly) {
  EXPECT_EQ(TrimSpace(" \t\n pass word \xc2\xa0\xe3\x80\x80"), "pass word");
  EXPECT_EQ(TrimSpace("\xe2\x80\x8b" "x"), "\xe2\x80\x8b" "x");  // zero-width space is not White_Space
  EXPECT_EQ(TrimSpace("   "), "");
}

TEST(Unicode, CaseMappings) {
  EXPECT_EQ(ToUpper("straße été"), "STRAßE ÉTÉ");
  EXPECT_EQ(ToLower("ÉTÉ Work"), "été work");
  EXPECT_EQ(Title("hello wide-world of_things éclair"), "Hello Wide-World Of_things Éclair");
}

}  // namespace
}  // namespace lmr::text
