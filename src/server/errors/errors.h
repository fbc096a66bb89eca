// The typed error of the system and the mapping of the service's answers to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "util/error.h"

namespace lmr::errors {

// An LmrError: its code becomes the exit status; its text is "<code>: <message>".
inline Error LmrError(int code, std::string message) {
  return Error::WithCode(code, std::move(message));
}

// The error record the service puts in the body of a failed answer.
struct JSON {
  std::int64_t ErrorCode = 0;
  std::string ErrorMessage;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("errorCode", &JSON::ErrorCode),
                        json::Field("errorMessage", &JSON::ErrorMessage));
  }
};

// The fixed errors: one value each for the life of the process, recognised with Error::Is.
const Error& ErrNotFound();
const Error& ErrConflict();
const Error& ErrTooManyRequests();
const Error& ErrInvalidEmail();

// The server error code that an HTTP status stands for when the body says nothing; 0 if none.
int StatusErrorCode(int status);
// The default message of a server error code; empty if it has none.
std::string ErrorCodeMessage(std::int64_t code);

// Where the latest release can be downloaded, asked when the service reports that this
// client's API is deprecated. Answers nothing when it cannot tell.
using DownloadLocator = std::function<std::optional<std::string>()>;

// Maps an answer of the account's server to an LmrError, or to nothing on success. Without a
// locator a deprecated API gets the plain "update" advice.
std::optional<Error> IsOpError(int status, std::string_view body,
                               const DownloadLocator& locator = nullptr);

}  // namespace lmr::errors

LMR_JSON_CODEC(lmr::errors::JSON);
