// The times and identifiers the service stamps on what it stores.
#pragma once

#include <string>

namespace lmr::devserver {

// "2026-12-15T11:00:00.5Z": the current time in UTC.
std::string NowText();
// A fresh identifier in the 26-character short form.
std::string NewId();

}  // namespace lmr::devserver
