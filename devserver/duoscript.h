// How a simulated Duo approval goes, as a test sets it (the mfa test control) and the service
// plays it at sign-in.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "json/json.h"

namespace lmr::devserver {

// `waits` "waiting" answers, then the final verdict.
struct DuoScript {
  std::int64_t waits = 0;
  std::string final = "allow";   // "allow" or "deny"
  std::string preauth = "auth";  // "auth", "enroll" or "deny"
  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("waits", &DuoScript::waits),
                           json::Field("final", &DuoScript::final),
                           json::Field("preauth", &DuoScript::preauth));
  }
};

}  // namespace lmr::devserver
