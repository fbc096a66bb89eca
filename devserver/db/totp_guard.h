// The totp_guard table: how a person's one-time passwords have fared lately, so that guessing
// is bounded across sign-ins and an accepted code is never accepted again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct TotpGuardRow {
  std::string user_uuid = {};
  std::int64_t failures = 0;         // wrong codes since window_start_ms
  std::int64_t window_start_ms = 0;  // Unix milliseconds
  std::int64_t locked_until_ms = 0;  // no code is checked before then
  std::int64_t last_step = -1;       // the latest time step a code was accepted for

  static constexpr const char* kTable = "totp_guard";
  static constexpr auto Columns() {
    return Fields(Col("user_uuid", &TotpGuardRow::user_uuid),
                  Col("failures", &TotpGuardRow::failures),
                  Col("window_start_ms", &TotpGuardRow::window_start_ms),
                  Col("locked_until_ms", &TotpGuardRow::locked_until_ms),
                  Col("last_step", &TotpGuardRow::last_step));
  }
};

// The person's row; a fresh one when they have none yet.
Result<TotpGuardRow> TotpGuardOf(Store& store, const std::string& user_uuid);
Status SaveTotpGuard(Store& store, const TotpGuardRow& row);
// Forgets the person's history, as a new secret starts afresh.
Status ClearTotpGuard(Store& store, const std::string& user_uuid);

}  // namespace lmr::devserver::db
