// ECMAScript regular expressions (std::regex) for tests, compiled once in the test library
// rather than instantiated again in every test file that masks or picks apart some output.
#pragma once

#include <string>
#include <vector>

namespace lmr::testutil {

// `text` with every match of `pattern` replaced by `format` ("$1" names a group).
std::string RegexReplace(const std::string& text, const std::string& pattern,
                         const std::string& format);

// The first match of `pattern` in `text`, the whole match then each group; empty when none.
std::vector<std::string> RegexSearch(const std::string& text, const std::string& pattern);

// `text` matched whole by `pattern`, the whole match then each group; empty when it does not
// match.
std::vector<std::string> RegexMatch(const std::string& text, const std::string& pattern);

}  // namespace lmr::testutil
