// The times and identifiers the service stamps on what it stores.
#pragma once

#include <string>

#include "util/time.h"

namespace lmr::devserver {

// "2026-12-15T11:00:00.5Z": the current time in UTC.
std::string NowText();
// A time the service stored with NowText; the zero time when it does not read as one.
Time TimeOf(const std::string& text);
// A fresh identifier in the 26-character short form.
std::string NewId();

}  // namespace lmr::devserver
