#include "server/errors/errors.h"

#include <utility>

#include "json/codec.h"
#include "util/quote.h"

namespace lmr::errors {
namespace {

constexpr int kDeprecatedAPI = 125;

// Whether a 200 answer can carry a non-zero error code: a string in it starts with the key in
// some letter case, or it holds an escape that could spell the key. Sealed answers of several
// MiB do neither (their ciphertext holds no quote), and are then not parsed a second time only
// to find no error in them.
bool MayCarryErrorCode(std::string_view body) {
  constexpr std::string_view kKey = "errorcode";
  if (body.find("\\u") != std::string_view::npos) return true;
  for (std::size_t at = body.find('"'); at != std::string_view::npos;
       at = body.find('"', at + 1)) {
    if (body.size() - at - 1 < kKey.size()) return false;
    std::size_t i = 0;
    while (i < kKey.size() && (body[at + 1 + i] | 0x20) == kKey[i]) ++i;
    if (i == kKey.size()) return true;
  }
  return false;
}

// Server text longer than this is cut (at a character boundary) and marked with "...".
constexpr std::size_t kMaxServerText = 1024;

// Text from the server ends up inside the one error line on the user's terminal: control
// characters (line breaks, terminal escape sequences, C1 controls) are written as escapes
// instead, so the line stays one line and cannot steer the terminal, and a message of
// megabytes is cut short.
std::string ServerText(std::string_view text) {
  bool cut = false;
  if (text.size() > kMaxServerText) {
    std::size_t end = kMaxServerText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  std::string out = EscapeControls(text);
  if (cut) out += "...";
  return out;
}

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
  static constexpr std::pair<int, int> kTable[] = {
      {400, 100}, {401, 102}, {403, 101}, {410, 114}, {413, 118}, {415, 105}, {432, 106},
      {434, 110}, {435, 107}, {436, 109}, {437, 108}, {438, 112}, {439, 113}, {440, 115},
      {441, 119}, {442, 120}, {444, 123}, {445, 125}, {446, 126}, {461, 127}, {500, 103},
  };
  for (const auto& [s, code] : kTable) {
    if (s == status) return code;
  }
  return 0;
}

std::string ErrorCodeMessage(std::int64_t code) {
  static constexpr std::pair<int, std::string_view> kTable[] = {
      {100, "Bad request. The item JSON passed is not valid."},
      {101,
       "Operation not permitted. You do not have the necessary permission to add or update the "
       "item."},
      {102, "Not authenticated."},
      {103,
       "Internal server error. Something unexpected happened when attempting to update the "
       "item."},
      {104, "Incorrect version value. The item has an incorrect itemVersion value."},
      {kDeprecatedAPI, "Deprecated API. Update to the latest version."},
  };
  for (const auto& [c, message] : kTable) {
    if (c == code) return std::string(message);
  }
  return "";
}

std::optional<Error> IsOpError(int status, std::string_view body,
                                const DownloadLocator& locator) {
  if (status == 200 && !MayCarryErrorCode(body)) return std::nullopt;
  auto record = json::Unmarshal<JSON>(body);

  switch (status) {
    case 404:
      return ErrNotFound();
    case 409:
      return ErrConflict();
    case 429:
      return ErrTooManyRequests();
    case 443:
      return ErrInvalidEmail();
    default:
      break;
  }

  if (status == 200) {
    if (!record || record->ErrorCode == 0) return std::nullopt;
    return LmrError(static_cast<int>(record->ErrorCode), ServerText(record->ErrorMessage));
  }

  std::int64_t code = record ? record->ErrorCode : StatusErrorCode(status);
  std::string message = record ? ServerText(record->ErrorMessage) : "";
  if (message.empty()) message = ErrorCodeMessage(code);
  if (code == kDeprecatedAPI && locator) {
    if (auto url = locator()) {
      message = "Deprecated API. Download the latest version: " + ServerText(*url);
    }
  }
  // The HTTP status, not the server's code, is what the caller and the exit status see.
  return LmrError(status, std::move(message));
}

}  // namespace lmr::errors

LMR_JSON_CODEC_DEFINE(lmr::errors::JSON);
