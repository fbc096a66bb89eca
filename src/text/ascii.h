// Comparing and trimming protocol tokens, such as HTTP header names and codings, which are
// ASCII: case is folded for A-Z alone, unlike text::EqualFold's Unicode folding.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace lmr::text {

inline bool AsciiEqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Without leading and trailing spaces and tabs.
inline std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

}  // namespace lmr::text
