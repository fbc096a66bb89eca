#include "local/itemfields.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "local/decryptedvaultitem.h"

namespace lmr::local {
namespace {

// A login whose names collide on purpose: a form field named "pin" whose designation is
// "username", a section field titled "password", another section field named "code" and
// titled "one-time password", and a top-level detail of the same name as a form field.
DecryptedVaultItem Crowded() {
  DecryptedVaultItem item;
  item.Details = json::Value::parse(R"({
    "fields": [
      {"designation": "username", "name": "pin", "value": "wendy"},
      {"designation": "", "name": "password", "value": "form-pw"},
      {"designation": "pin", "name": "x", "value": 7}
    ],
    "notesPlain": "notes",
    "password": "top-pw",
    "passwordHistory": [],
    "sections": [
      {"title": "A", "fields": [{"n": "sec1", "t": "password", "v": "section-pw"},
                                {"n": "pin", "t": "PIN", "v": "1234"}]},
      {"title": "B", "fields": [{"n": "code", "t": "one-time password", "v": "otp"},
                                {"n": "x", "t": "9 lives", "v": "cat"}]}
    ]
  })");
  return item;
}

TEST(ItemFields, FirstMatchByDetailsThenSectionsLabelBeforeName) {
  DecryptedVaultItem item = Crowded();
  const std::vector<ItemField> fields = FieldsOf(item);
  struct Case {
    const char* name;
    const char* want;  // nullptr: no match
  };
  const Case cases[] = {
      {"USERNAME", "wendy"},         // a designation, whatever the case
      {"pin", "wendy"},              // the form field's name, before the section's title PIN
      {"password", "form-pw"},       // a form field's name before the top-level detail
      {"notesplain", "notes"},       // a top-level detail
      {"One-Time Password", "otp"},  // a section field's title
      {"code", "otp"},               // a section field's name
      {"sec1", "section-pw"},
      {"x", "cat"},  // the form field with a number for its value is no field
      {"", nullptr},
      {"passwordHistory", nullptr},  // not text
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    const ItemField* got = FindField(fields, c.name);
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(got->Value, c.want) << c.name;
    }
  }
}

TEST(ItemFields, VariableNames) {
  struct Case {
    const char* label;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"username", "u", "USERNAME"},
      {"", "password", "PASSWORD"},  // no label: the name
      {"one-time password", "TOTP_x", "ONE_TIME_PASSWORD"},
      {"notesPlain", "notesPlain", "NOTESPLAIN"},
      {"  a -- b  ", "", "_A_B_"},  // each run is one "_"
      {"9 lives", "", "_9_LIVES"},
      {"d\xc3\xa9j\xc3\xa0 vu", "", "D_J_VU"},  // letters beyond ASCII are not A-Z
      {"snake_case_2", "", "SNAKE_CASE_2"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariableName({c.label, c.name, "v"}), c.want) << c.label << "/" << c.name;
  }
}

TEST(ItemFields, WipeDetailsLeavesNoText) {
  DecryptedVaultItem item = Crowded();
  const std::vector<ItemField> fields = FieldsOf(item);
  const std::string_view password = FindField(fields, "password")->Value;
  WipeDetails(item);
  EXPECT_EQ(password, std::string(password.size(), '\0'));
  EXPECT_EQ(item.Details->at("sections")[1]["fields"][0]["v"], std::string(3, '\0'));
}

}  // namespace
}  // namespace lmr::local
