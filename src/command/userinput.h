// Reading secrets and piped data from the user. Prompts go to the terminal or standard error,
// never to standard output, which carries only results.
#pragma once

#include <string>
#include <string_view>

#include "util/bytes.h"
#include "util/error.h"

namespace lmr::command {

// Writes `prompt` to the terminal (standard error when there is none) and reads one line typed
// at the terminal without echo.
Result<SecretBytes> ReadSecurelyFromTTY(std::string_view prompt);
// Writes `prompt` to standard error and returns the first non-empty line of standard input;
// empty when input ends first.
Result<SecretBytes> ReadInsecurelyFromStdin(std::string_view prompt);
// Prompts for the Secret Key of an account and reads it, visibly, from standard input.
Result<SecretBytes> ReadSecretKey(std::string_view email, std::string_view address);
// The Master Password: the first line of piped standard input, or else read from the terminal
// without echo after a prompt.
Result<SecretBytes> ReadPassword(std::string_view email, std::string_view address);

// The address without its scheme ("https://a.example" gives "a.example").
std::string trimScheme(std::string_view address);
// All of piped standard input up to its first empty line, each line trimmed of white space
// and the lines joined with nothing between them. Fails when standard input is not a pipe.
Result<std::string> readFromPipe();

}  // namespace lmr::command
