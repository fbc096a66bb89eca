#pragma once

#include <string>
#include <string_view>

namespace lmr {

// The text in double quotes with backslash escapes, as messages show names and queries:
// `"` and `\` escaped, \a \b \f \n \r \t \v for those controls, \xNN for other control bytes
// and invalid UTF-8, \uNNNN or \UNNNNNNNN for other non-printable characters; printable
// non-ASCII characters stay as they are.
std::string Quote(std::string_view s);

// The text with its control characters written as escapes, so that text from outside (server
// answers, stored files) can neither break a message's line nor steer the terminal: \n \r \t
// for those, \xNN for other C0 controls, DEL and bytes that are not UTF-8, \u00NN for C1
// controls. Everything else, backslashes included, stays as it is. Characters in `keep` (line
// breaks and tabs of a message's own layout) stay too.
std::string EscapeControls(std::string_view text, std::string_view keep = {});

}  // namespace lmr
