/*
 * Tests templates from a parsed JSON fixture: display names, lookup, and the empty item bodies
 * built from them. Further tests pin the exact JSON text of template records, how sections and
 * one-time password fields behave in item bodies, and a document item read and written back.
 * Expected JSON is compared as text, so a change in key order or in which empty values are omitted
 * fails here.
 */
#include "server/model/template.h"

#include <gtest/gtest.h>

namespace lmr::model {
namespace {

// The five templates cover the naming cases: a title, an empty string table, a title unlike the
// singular name, a title equal to another in lower case, and no attributes at all. "pin" and the
// "extra" section have no English string on purpose, so their titles come out empty below.
Templates Fixture() {
  auto t = json::Unmarshal<Templates>(R"({"version":3,"templates":[
    {"uuid":"001","singularName":"Login","attrs":{"localization":{"en":{"__title__":"Login",
      "set.main":"Main","username":"User name"}},
      "contents":[{"set":"main","fields":[{"name":"username","type":"T"},{"name":"pin","type":"P"}]},
                  {"set":"extra","fields":[]}]}},
    {"uuid":"005","singularName":"Password","attrs":{"localization":{"en":{}}}},
    {"uuid":"003","singularName":"note","attrs":{"localization":{"en":{"__title__":"Secure Note"}}}},
    {"uuid":"100","singularName":"Dup","attrs":{"localization":{"en":{"__title__":"SECURE NOTE"}}}},
    {"uuid":"006","singularName":"Document"}
  ]})");
  // EXPECT is used because the ASSERT macros return without a value and would not compile in a
  // function that returns one.
  EXPECT_TRUE(t) << t.error().Message();
  return *t;
}

TEST(Templates, NamesAndLookupByLowerCaseName) {
  Templates t = Fixture();
  EXPECT_EQ(t.List[0].Name(), "Login");
  EXPECT_EQ(t.List[1].Name(), "Password");  // no title: the singular name
  // Asking for names must not build the map; the check after the loop shows that a lookup does.
  EXPECT_FALSE(t.itemTypeMap);
  struct Case {
    const char* name;
    const char* uuid;  // nullptr: none
  };
  // "note" finds nothing because that template's title, "Secure Note", hides its singular name.
  // The empty query finds nothing because each template here has a non-empty display name.
  const Case cases[] = {
      {"LOGIN", "001"},    {"password", "005"}, {"secure note", "100"},  // the later one wins
      {"document", "006"}, {"note", nullptr},   {"", nullptr},
  };
  for (const auto& c : cases) {
    auto found = t.TemplateWithName(c.name);
    if (c.uuid == nullptr) {
      EXPECT_FALSE(found) << c.name;
    } else {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(found->UUID, c.uuid) << c.name;
    }
  }
  EXPECT_TRUE(t.itemTypeMap);
  EXPECT_FALSE(t.LmrItemFromTemplateName("unknown"));
}

TEST(Templates, EmptyBodiesInTheirThreeShapes) {
  Templates t = Fixture();
  struct Case {
    const char* category;
    const char* json;
  };
  // The login body carries its fixed username and password fields besides the template's sections.
  // "Secure Note" resolves to template 100, which has no contents, and neither "login" nor
  // "password" maps to it, so just notes and an empty section list remain.
  const Case cases[] = {
      {"Login",
       R"({"notesPlain":"","sections":[{"title":"Main","name":"main","fields":[)"
       R"({"k":"T","n":"username","v":"","t":"User name"},{"k":"P","n":"pin","v":"","t":""}]},)"
       R"({"title":"","name":"extra","fields":[]}],"passwordHistory":[],"fields":[)"
       R"({"value":"","name":"username","type":"T","designation":"username"},)"
       R"({"value":"","name":"password","type":"P","designation":"password"}]})"},
      {"PASSWORD", R"({"notesPlain":"","sections":[],"passwordHistory":[],"password":""})"},
      {"Secure Note", R"({"notesPlain":"","sections":[]})"},
  };
  for (const auto& c : cases) {
    auto body = t.LmrItemFromTemplateName(c.category);
    ASSERT_TRUE(body) << c.category;
    EXPECT_EQ(Marshal(*body), c.json) << c.category;
  }
  // The shape follows what the map gives for "login" and "password", not the UUID's value.
  EXPECT_TRUE(std::holds_alternative<CustomItem>(LmrItemFromTemplateUUID("001", {})));
  // "login" maps to "y", so the login check fails for "x" and the password check decides.
  EXPECT_TRUE(std::holds_alternative<PasswordItem>(
      LmrItemFromTemplateUUID("x", {{"password", "x"}, {"login", "y"}})));
}

TEST(Templates, RecordKeepsItsKeyOrder) {
  Template tpl;
  tpl.UUID = "u";
  // The empty width, isUsername and menuitems are left out of the text, while the empty traits and
  // attributes still appear as {}.
  tpl.Attrs.Contents = {Content{"s", "t", "d", {Field{"n", "T", "", "", {}, {}, {}}}}};
  // Given as b then a, but written as a then b, because std::map keeps its keys sorted.
  tpl.Attrs.Localization.En = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(json::Marshal(tpl),
            R"({"uuid":"u","createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z",)"
            R"("state":"","singularName":"","pluralName":"","icon":"","sourceIcon":"",)"
            R"("activeItemCount":0,"version":0,"attrs":{"uuid":"","localized":"","subtitle":"",)"
            R"("hidden":"","availability":"","icons":{"source":"","detail":""},"contents":[)"
            R"({"set":"s","title":"t","disclosed":"d","fields":[{"name":"n","type":"T",)"
            R"("inputTraits":{},"attributes":{}}]}],"localization":{"en":{"a":"1","b":"2"}}}})");
  // With no member empty, nothing is omitted, so this pins the place of the optional keys too.
  Field full{"n", "T", "w", "u", {"m"}, {"k", "a", "c"}, {"g", "f", "e", "m"}};
  EXPECT_EQ(
      json::Marshal(full),
      R"({"name":"n","type":"T","width":"w","isUsername":"u","menuitems":["m"],)"
      R"("inputTraits":{"keyboard":"k","autocapitalization":"a","autocorrection":"c"},)"
      R"("attributes":{"guarded":"g","clipboardFilter":"f","generate":"e","multiline":"m"}})");
}

TEST(ItemBodies, AddSectionAndTheOneTimePasswordField) {
  LmrItem item = LoginItem{};
  // Neither name counts as a one-time password: "totpsecret" lacks the underscore and "xTOTP_1"
  // does not start with the prefix. The search must therefore go on to the second section, where
  // the first of two matches, "SECRET1", wins.
  AddSection(
      item, {"A", "a", {{"string", "totpsecret", "no", "", {}}, {"otp", "xTOTP_1", "no", "", {}}}});
  AddSection(item, {"B",
                    "b",
                    {{"otp", "totp_first", "SECRET1", "", {{"k", "v"}}},
                     {"otp", "TOTP_second", "SECRET2", "", {}}}});
  EXPECT_EQ(CustomPart(item).Sections.size(), 2u);
  EXPECT_EQ(CustomPart(item).GetTOTP(), "SECRET1");
  EXPECT_NE(
      Marshal(item).find(R"({"k":"otp","n":"totp_first","v":"SECRET1","t":"","a":{"k":"v"}})"),
      std::string::npos);

  struct Case {
    const char* name;
    bool totp;
  };
  // The name must begin with "totp_" in any letter case. "totp_" passes with nothing after it,
  // "TOTP" is one character short, and "my_TOTP_x" has the prefix in the wrong place. The type is
  // left empty, so the name alone decides.
  const Case cases[] = {{"TOTP_x", true}, {"totp_", true},      {"ToTp_abc", true}, {"TOTP", false},
                        {"totp", false},  {"my_TOTP_x", false}, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ((LmrField{"", c.name, "", "", {}}.IsTOTP()), c.totp) << c.name;
  EXPECT_EQ(CustomItem{}.GetTOTP(), "");

  // The input has no signing key, so the optional member must stay unset and must not appear when
  // written back. The zero unencryptedSize, in contrast, is kept.
  auto doc = json::Unmarshal<DocumentItem>(
      R"({"documentAttributes":{"documentId":"f","nonce":"n","integrityHash":"h","fileName":"a.txt",)"
      R"("encryptedSize":16,"unencryptedSize":0,"encryptionKey":{"alg":"A256GCM","kid":"k",)"
      R"("k":"AA","key_ops":["encrypt"],"ext":true,"kty":"oct"}}})");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->Attributes.SigningKey);
  EXPECT_EQ(
      json::Marshal(*doc),
      R"({"documentAttributes":{"documentId":"f","nonce":"n","integrityHash":"h",)"
      R"("fileName":"a.txt","encryptedSize":16,"unencryptedSize":0,"encryptionKey":)"
      R"({"alg":"A256GCM","kid":"k","k":"AA","key_ops":["encrypt"],"ext":true,"kty":"oct"}}})");
}

}  // namespace
}  // namespace lmr::model
