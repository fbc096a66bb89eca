// Unicode text operations on UTF-8 strings, by code point as the design's comparisons need.
// Invalid UTF-8 sequences pass through unchanged where possible.
#pragma once

#include <string>
#include <string_view>

namespace lmr::text {

// Equal under Unicode simple case folding ("SESSION" == "session", "Straße" != "STRASSE").
bool EqualFold(std::string_view a, std::string_view b);
// Compatibility decomposition (NFKD).
std::string NFKD(std::string_view s);
// Removes leading and trailing characters with the White_Space property.
std::string TrimSpace(std::string_view s);
// Simple per-code-point upper and lower case mappings.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
// The first letter of every word mapped to title case; the rest unchanged. A word starts after
// white space, punctuation or a symbol (letters, digits, marks and "_" continue a word).
std::string Title(std::string_view s);
// True when the code point has the White_Space property.
bool IsSpace(char32_t c);

}  // namespace lmr::text
