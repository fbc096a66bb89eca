/*
 * Checks the whole command table for complete rows, unique names and the effect of the beta
 * switch.
 */
#include "command/table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
}  // namespace lmr::command
