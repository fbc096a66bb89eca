/*
 * Wraps std::regex so that callers handle only strings; each call compiles its pattern anew, and a
 * malformed one throws std::regex_error.
 */
#include "testutil/regex.h"

#include <regex>

namespace lmr::testutil {

namespace {

// A group that took no part in the match gives an empty string, so the indexes still follow the
// pattern's group numbers.
std::vector<std::string> Groups(const std::smatch& m) {
  std::vector<std::string> out;
  for (const auto& group : m) out.push_back(group.str());
  return out;
}

}  // namespace

std::string RegexReplace(const std::string& text, const std::string& pattern,
                         const std::string& format) {
  return std::regex_replace(text, std::regex(pattern), format);
}

std::vector<std::string> RegexSearch(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return {};
  return Groups(m);
}

// Unlike RegexSearch, "b+" finds nothing in "abbc" here, where the search gives "bb".
std::vector<std::string> RegexMatch(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(pattern))) return {};
  return Groups(m);
}

}  // namespace lmr::testutil
