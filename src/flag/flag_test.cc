#include "flag/flag.h"

#include <gtest/gtest.h>

namespace lmr::flag {
namespace {

TEST(FlagScan, MatchesNameAndValue) {
  struct Case {
    const char* arg;
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"-session=abc", "session", "abc"},
      {"--session=abc", "session", "abc"},
      {"---session=abc", "session", "abc"},
      {"--SESSION=abc", "session", "abc"},
      {"--Session", "session", ""},
      {"--session=", "session", ""},
      {"--title=a=b", "title", "a=b"},
      {"--sessions=abc", "session", std::nullopt},
      {"session=abc", "session", std::nullopt},
      {"abc", "session", std::nullopt},
      {"-", "session", std::nullopt},
      {"--", "", ""},
      {"--=x", "", "x"},
      // Simple case folding beyond ASCII: KELVIN SIGN folds to k, long s to s.
      {"--\xE2\x84\xAA"
       "ey=1",
       "key", "1"},
      {"--\xC5\xBF"
       "ession=1",
       "session", "1"},
      {"--\xC3\x89T\xC3\x89=1", "\xC3\xA9t\xC3\xA9", "1"},
      // Full folding would make these equal; simple folding does not.
      {"--stra\xC3\x9F"
       "e=1",
       "strasse", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flagValueIfMatchesName(c.arg, c.name), c.want) << c.arg << " / " << c.name;
  }
}

TEST(FlagScan, LooksUpTheWholeProcessArgumentList) {
  SetProcessArgs({"lmr", "--log-level=3", "get", "item", "--vault=one", "--vault=two",
                  "--include-trash", "--", "--after=x"});
  EXPECT_EQ(GetFlag("vault"), "one");  // the first match wins
  EXPECT_EQ(GetFlag("LOG-LEVEL"), "3");
  EXPECT_EQ(GetFlag("after"), "x");  // nothing stops at "--"
  EXPECT_EQ(CheckFlag("include-trash"), std::optional<std::string>(""));
  EXPECT_EQ(GetFlag("include-trash"), "");
  EXPECT_EQ(CheckFlag("missing"), std::nullopt);
  EXPECT_EQ(GetFlag("missing"), "");

  // A value given after a space is not the flag's value; it stays a positional argument.
  SetProcessArgs({"lmr", "list", "items", "--session", "abc"});
  EXPECT_EQ(CheckFlag("session"), std::optional<std::string>(""));
  EXPECT_EQ(ArgsNoFlags({"--session", "abc"}), std::vector<std::string>{"abc"});
  SetProcessArgs({});
}

TEST(FlagScan, StopsAtTheDoubleDashOnlyForTheCommandThatHandsOnWhatFollows) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> session;
  };
  const Case cases[] = {
      {{"lmr", "run", "x", "--session=mine", "--", "cmd", "--session=theirs"}, "mine"},
      {{"lmr", "run", "x", "--", "cmd", "--session=theirs"}, std::nullopt},
      {{"lmr", "run", "x", "--", "--", "--session=theirs"}, std::nullopt},
      {{"lmr", "run", "x", "--session=mine"}, "mine"},  // no "--": the whole list
      {{"lmr", "--session=mine", "run", "--", "--session=theirs"}, "mine"},
      // Another command, or `run` after "--" or as an argument, scans the whole list.
      {{"lmr", "get", "item", "--", "--session=all"}, "all"},
      {{"lmr", "get", "run", "--", "--session=all"}, "all"},
      {{"lmr", "--", "run", "--", "--session=all"}, "all"},
  };
  for (const Case& c : cases) {
    SetProcessArgs(c.args);
    EndFlagsAtDoubleDashFor("run");
    EXPECT_EQ(CheckFlag("session"), c.session) << ::testing::PrintToString(c.args);
  }
  SetProcessArgs({});
}

TEST(FlagScan, ArgsNoFlagsDropsEverythingStartingWithDash) {
  EXPECT_EQ(ArgsNoFlags({"a", "-", "--", "-5", "--vault=x", "b", "", "c d"}),
            (std::vector<std::string>{"a", "b", "", "c d"}));
  EXPECT_TRUE(ArgsNoFlags({}).empty());
}

}  // namespace
}  // namespace lmr::flag
