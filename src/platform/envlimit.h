// Test and operator settings that may only lower a built-in limit, never raise it.
#pragma once

#include <charconv>

#include "platform/platform.h"

namespace lmr::platform {

// The environment variable `name` as a whole decimal number when it is at least 1 and below
// `limit`; otherwise `limit`.
inline int LowerLimitFromEnv(const char* name, int limit) {
  auto text = Getenv(name);
  if (!text) return limit;
  int n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size()) return limit;
  return n >= 1 && n < limit ? n : limit;
}

}  // namespace lmr::platform
