/*
 * Checks the test document type two ways. The first test builds it and nlohmann::json from the
 * same braces and compares their dump() text, so a difference in nesting, member order or number
 * format shows up. The second parses one document and checks reads, conversions, errors and
 * rejected input against fixed values.
 */
#include "testutil/json_doc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace lmr::testutil {
namespace {

// Bodies of test controls are built from braces: what is sent must be what the JSON library
// builds from the same braces.
#define EXPECT_BUILT_AS_THE_LIBRARY_BUILDS(...)                 \
  do {                                                         \
    const Json mine = __VA_ARGS__;                             \
    const nlohmann::json theirs = __VA_ARGS__;                 \
    EXPECT_EQ(mine.dump(), theirs.dump()) << #__VA_ARGS__;     \
  } while (false)

TEST(TestJson, BracesBuildWhatTheLibraryBuilds) {
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{"a", 1}, {"b", "x"}});
  // Neither element is itself a pair, so this is the array ["a",1]; the extra braces on the next
  // line make one pair, and so the object {"a":1}.
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({"a", 1});
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{"a", 1}});
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{"a", {true, nullptr}}, {"n", -2}, {"u", 3u}, {"d", 0.5}});
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{"k", 1}, {"k", 2}});
  // One element that is not a pair turns the whole list into an array: [["a",1],"b"].
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{"a", 1}, "b"});
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{"o", {{"p", "q"}}}, {"e", ""}});
  // Each inner list has two elements but becomes an object, not a pair, so the outer list stays an
  // array of two objects.
  EXPECT_BUILT_AS_THE_LIBRARY_BUILDS({{{"text", "["}, {"times", 1}}, {{"text", "0]"}, {"times", 1}}});
  // array() keeps a lone pair as an element, [["a",1]], where plain braces would give {"a":1}.
  EXPECT_EQ(Json::array({{"a", 1}}).dump(), nlohmann::json::array({{"a", 1}}).dump());
}

#undef EXPECT_BUILT_AS_THE_LIBRARY_BUILDS

TEST(TestJson, ReadsAsTheLibraryReads) {
  Json j = Json::parse(R"({"s":"text","n":7,"neg":-1,"f":1.0,"b":false,"a":[1,2],"z":null})");
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.value("s", ""), "text");
  EXPECT_EQ(j.value("missing", "fallback"), "fallback");
  EXPECT_EQ(j.value("n", 0), 7);
  EXPECT_EQ(j.value("neg", std::int64_t{0}), -1);
  // The fallback differs from the stored value, so only a real read of the member passes.
  EXPECT_EQ(j.value("b", true), false);
  EXPECT_EQ(j["n"].get<std::uint32_t>(), 7u);
  EXPECT_EQ(std::string(j["s"]), "text");
  EXPECT_EQ(j["n"], Json(7.0));  // numbers compare by value
  EXPECT_EQ(j["a"].size(), 2u);
  EXPECT_EQ(j["a"].back(), 2);
  EXPECT_TRUE(j["z"].is_null());
  // The const operator[] cannot insert the key it looks up, so contains() on the next line still
  // finds nothing.
  EXPECT_TRUE(std::as_const(j)["absent"].is_null());
  EXPECT_FALSE(j.contains("absent"));
  // A member of the wrong type throws; the fallback stands in only for an absent one.
  EXPECT_THROW(j.value("n", ""), std::logic_error);
  EXPECT_THROW(j["s"].get<std::int64_t>(), std::logic_error);
  EXPECT_THROW(Json("x").value("k", ""), std::logic_error);

  EXPECT_TRUE(Json::parse("{").is_discarded());
  EXPECT_TRUE(Json::parse("[1] 2").is_discarded());
  EXPECT_EQ(Json::parse(R"("\u00e9<\n")").dump(), "\"\xc3\xa9<\\n\"");
}

}  // namespace
}  // namespace lmr::testutil
