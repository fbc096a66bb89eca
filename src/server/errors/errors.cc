#include "server/errors/errors.h"

#include <utility>

namespace lmr::errors {
namespace {

DownloadLocator& Locator() {
  static DownloadLocator locator;
  return locator;
}

constexpr int kDeprecatedAPI = 125;

}  // namespace

const Error& ErrNotFound() {
  static const Error e = LmrError(404, "Not Found");
  return e;
}
const Error& ErrConflict() {
  static const Error e = LmrError(409, "Conflict");
  return e;
}
const Error& ErrTooManyRequests() {
  static const Error e = LmrError(429, "Too Many Requests");
  return e;
}
const Error& ErrInvalidEmail() {
  static const Error e = LmrError(443, "Invalid Email Address");
  return e;
}

int StatusErrorCode(int status) {
  switch (status) {
    case 400: return 100;
    case 401: return 102;
    case 403: return 101;
    case 410: return 114;
    case 413: return 118;
    case 415: return 105;
    case 432: return 106;
    case 434: return 110;
    case 435: return 107;
    case 436: return 109;
    case 437: return 108;
    case 438: return 112;
    case 439: return 113;
    case 440: return 115;
    case 441: return 119;
    case 442: return 120;
    case 444: return 123;
    case 445: return 125;
    case 446: return 126;
    case 461: return 127;
    case 500: return 103;
    default: return 0;
  }
}

std::string ErrorCodeMessage(std::int64_t code) {
  switch (code) {
    case 100: return "Bad request. The item JSON passed is not valid.";
    case 101:
      return "Operation not permitted. You do not have the necessary permission to add or update "
             "the item.";
    case 102: return "Not authenticated.";
    case 103:
      return "Internal server error. Something unexpected happened when attempting to update the "
             "item.";
    case 104: return "Incorrect version value. The item has an incorrect itemVersion value.";
    case kDeprecatedAPI: return "Deprecated API. Update to the latest version.";
    default: return "";
  }
}

void SetDownloadLocator(DownloadLocator locator) { Locator() = std::move(locator); }

std::optional<Error> IsOpError(int status, std::string_view body) {
  auto record = json::Unmarshal<JSON>(body);

  switch (status) {
    case 404: return ErrNotFound();
    case 409: return ErrConflict();
    case 429: return ErrTooManyRequests();
    case 443: return ErrInvalidEmail();
    default: break;
  }

  if (status == 200) {
    if (!record || record->ErrorCode == 0) return std::nullopt;
    return LmrError(static_cast<int>(record->ErrorCode), record->ErrorMessage);
  }

  std::int64_t code = record ? record->ErrorCode : StatusErrorCode(status);
  std::string message = record ? record->ErrorMessage : "";
  if (message.empty()) message = ErrorCodeMessage(code);
  if (code == kDeprecatedAPI && Locator()) {
    if (auto url = Locator()()) message = "Deprecated API. Download the latest version: " + *url;
  }
  // The HTTP status, not the server's code, is what the caller and the exit status see.
  return LmrError(status, std::move(message));
}

}  // namespace lmr::errors
