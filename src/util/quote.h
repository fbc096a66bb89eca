#pragma once

#include <string>
#include <string_view>

namespace lmr {

// The text in double quotes with backslash escapes, as messages show names and queries:
// `"` and `\` escaped, \a \b \f \n \r \t \v for those controls, \xNN for other control bytes
// and invalid UTF-8, \uNNNN or \UNNNNNNNN for other non-printable characters; printable
// non-ASCII characters stay as they are.
std::string Quote(std::string_view s);

}  // namespace lmr
