// What the test controls set for the service to play back later: how a simulated Duo approval
// goes (the mfa control, played at sign-in), how wrong one-time passwords lock a person out
// (the lockout control) and what the update check answers (the update control).
#pragma once

#include <cstdint>
#include <string>

#include "json/codec.h"
#include "json/json.h"

namespace lmr::devserver {

// `waits` "waiting" answers, then the final verdict.
struct DuoScript {
  std::int64_t waits = 0;
  std::string final = "allow";   // "allow" or "deny"
  std::string preauth = "auth";  // "auth", "enroll" or "deny"
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("waits", &DuoScript::waits),
                        json::Field("final", &DuoScript::final),
                        json::Field("preauth", &DuoScript::preauth));
  }
};

// `failures` wrong one-time passwords within `windowSeconds` of the first of them lock the
// person out for `lockSeconds`: every code, the right one too, is refused until then. Kept as
// a setting; tests shorten the times so that they need not wait five minutes.
struct TotpLockout {
  std::int64_t failures = 5;
  std::int64_t window_seconds = 300;
  std::int64_t lock_seconds = 300;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("failures", &TotpLockout::failures),
                        json::Field("windowSeconds", &TotpLockout::window_seconds),
                        json::Field("lockSeconds", &TotpLockout::lock_seconds));
  }
};

// The update check's answer in place of the default one, kept as a setting.
struct UpdateAnswer {
  std::int64_t status = 200;
  std::string body;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &UpdateAnswer::status),
                        json::Field("body", &UpdateAnswer::body));
  }
};

}  // namespace lmr::devserver
