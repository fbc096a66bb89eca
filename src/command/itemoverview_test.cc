/*
 * Pins the JSON of a new item's overview and of the record printed for a created item. Whole
 * strings are compared, so key order, escaping and left-out fields all count.
 */
#include "command/itemoverview.h"

#include <gtest/gtest.h>

namespace lmr::command {
namespace {

TEST(ConstructItemOverview, BuildsTheNewItemsOverview) {
  struct Case {
    std::string category, title, url, tags, want;
  };
  // The default title raises first letters without lowering the rest, "&" is written as an escape,
  // and the URL and tag keys are absent when nothing was given for them.
  const Case cases[] = {
      {"secure note", "", "", "", R"({"title":"Untitled Secure Note","ainfo":""})"},
      {"SECURE NOTE", "", "", "", R"({"title":"Untitled SECURE NOTE","ainfo":""})"},
      {"login", "Bank", "https://bank.example/a?b&c", "",
       R"({"title":"Bank","ainfo":"","url":"https://bank.example/a?b\u0026c","URLs":[{"l":"","u":"https://bank.example/a?b\u0026c"}]})"},
      {"Password", "P", "x.example", "", R"({"title":"P","ainfo":"","url":"x.example","URLs":[{"l":"","u":"x.example"}]})"},
      {"login", "T", "", "a,b, c", R"({"title":"T","ainfo":"","tags":["a","b"," c"]})"},
      {"login", "T", "", "a,,b", R"({"title":"T","ainfo":"","tags":["a","","b"]})"},
  };
  for (const Case& c : cases) {
    auto got = constructItemOverview(c.category, c.title, c.url, c.tags);
    ASSERT_TRUE(got) << c.category;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ConstructItemOverview, UrlOnlyForLoginAndPassword) {
  // The empty title is allowed, so the category is the only cause of the refusal.
  auto got = constructItemOverview("Secure Note", "", "https://x.example", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Optional flag --url only allowed for Login and Password items");
}

TEST(CreatedItemJSON, HoldsOnlyTheTwoIdentifiers) {
  // Unset times print as the year 1 and the unset overview as null; neither key is left out.
  EXPECT_EQ(CreatedItemJSON("item", "vault"),
            R"({"uuid":"item","createdAt":"0001-01-01T00:00:00Z","updatedAt":"0001-01-01T00:00:00Z","vaultUuid":"vault","overview":null})");
}

}  // namespace
}  // namespace lmr::command
