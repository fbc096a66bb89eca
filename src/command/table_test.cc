#include "command/table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace lmr::command {
namespace {

TEST(CommandTable, EveryRowRunsAndIsListedOnceBetaOnlyWhenAsked) {
  std::set<std::string> stable;
  for (const CommandRow* row : Commands(/*beta=*/false)) stable.insert(std::string(row->Name));
  std::set<std::string> names;
  for (const CommandRow* row : Commands(/*beta=*/true)) {
    // insert reports false for a name already seen, which catches a row listed twice.
    EXPECT_TRUE(names.insert(std::string(row->Name)).second) << row->Name;
    EXPECT_NE(row->Run, nullptr) << row->Name;
    EXPECT_FALSE(row->Synopsis.empty()) << row->Name;
    EXPECT_FALSE(TrimHelp(row->Help).empty()) << row->Name;
    // A beta row must be absent from the stable list, and any other row present in it.
    EXPECT_EQ(stable.count(std::string(row->Name)), row->Beta ? 0u : 1u) << row->Name;
  }
}

// The flag lines of a help text ("   --include-trash :   include items in the Trash",
// "   --length=<n> :   the number of characters", "  --name=the name of the new group"), by
// flag name.
std::map<std::string, std::string> HelpFlagLines(std::string_view help) {
  static const std::regex line(R"(^ +--([a-z-]+)(?:=<[a-z]+>)?(?:=| +: +| {2,})(.+)$)",
                               std::regex::ECMAScript | std::regex::multiline);
  std::map<std::string, std::string> out;
  std::string text(help);
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    out[(*it)[1]] = (*it)[2];
  }
  return out;
}

// The flags a help text names, each with what is written after its "=" when it stands in
// brackets or quotes, as in a usage line ("[--vault=<vault>]", "'--output=raw'"); prose
// ("--name=the name of ...") says nothing of the value.
struct Mention {
  std::string name;
  std::optional<std::string> value;
};
std::vector<Mention> HelpFlagMentions(std::string_view help) {
  static const std::regex mention(R"((.)--([a-z][a-z-]*)(?:=([^\]\s']*))?)");
  std::vector<Mention> out;
  std::string text(help);
  for (std::sregex_iterator it(text.begin(), text.end(), mention), end; it != end; ++it) {
    const std::string before = (*it)[1];
    Mention m{(*it)[2], std::nullopt};
    if (before == "[" || before == "'") m.value = (*it)[3];
    out.push_back(std::move(m));
  }
  return out;
}

TEST(CommandTable, EveryFlagAHelpTextNamesIsDeclaredWithTheSameHelpAndValue) {
  EXPECT_EQ(HelpFlagLines(kGetItem.Help),
            (std::map<std::string, std::string>{
                {"include-trash", "include items in the Trash"},
                {"fields", "print only the named fields (comma-separated)"}}));
  for (const CommandRow* row : Commands(/*beta=*/true)) {
    SCOPED_TRACE(row->Name);
    std::map<std::string_view, const flag::Flag*> declared;
    for (const flag::Flag* f : row->DeclaredFlags()) {
      EXPECT_TRUE(declared.emplace(f->Name, f).second) << "declared twice: " << f->Name;
      EXPECT_FALSE(f->Help.empty()) << f->Name;
      EXPECT_EQ(f->Help.find('\n'), std::string_view::npos) << f->Name;
      EXPECT_NE(f->Name, kSessionFlag.Name);
      EXPECT_NE(f->Name, kAccountFlag.Name);
    }
    // The session flags are the base's, named by the help of signin for every command.
    declared.emplace(kSessionFlag.Name, &kSessionFlag);
    declared.emplace(kAccountFlag.Name, &kAccountFlag);

    for (const auto& [name, help] : HelpFlagLines(row->Help)) {
      auto it = declared.find(name);
      if (it == declared.end()) {
        ADD_FAILURE() << "--" << name << " is in the help but not declared";
        continue;
      }
      EXPECT_EQ(it->second->Help, help) << "--" << name;
    }
    for (const Mention& m : HelpFlagMentions(row->Help)) {
      if (m.name == "help") continue;
      auto it = declared.find(m.name);
      if (it == declared.end()) {
        ADD_FAILURE() << "--" << m.name << " is in the help but not declared";
        continue;
      }
      if (m.value) {
        EXPECT_EQ(it->second->Value, *m.value) << "--" << m.name;
      }
    }
  }
}

}  // namespace
}  // namespace lmr::command
