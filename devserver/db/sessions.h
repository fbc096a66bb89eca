// The sessions table: one row per sign-in, from the lookup to its end, and the request ids each
// session has accepted lately.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct SessionRow {
  std::string id = {};
  std::string user_uuid = {};
  std::string device_uuid = {};
  std::string state = {};        // "lookup", "srp", "mfa", "active", "ended"
  std::string session_key = {};  // unpadded base64url; empty before the SRP exchange
  std::string created_at = {};
  std::string duo_txid = {};  // empty: no Duo transaction
  std::int64_t duo_checks = 0;
  std::int64_t totp_failures = 0;

  static constexpr const char* kTable = "sessions";
  static constexpr auto Columns() {
    return Fields(
        Col("id", &SessionRow::id), Col("user_uuid", &SessionRow::user_uuid),
        Col("device_uuid", &SessionRow::device_uuid), Col("state", &SessionRow::state),
        Col("session_key", &SessionRow::session_key), Col("created_at", &SessionRow::created_at),
        Col("duo_txid", &SessionRow::duo_txid), Col("duo_checks", &SessionRow::duo_checks),
        Col("totp_failures", &SessionRow::totp_failures));
  }
};

Result<std::optional<SessionRow>> FindSession(Store& store, const std::string& id);
// The sessions of the person with that e-mail address, oldest first.
Result<std::vector<SessionRow>> SessionsOfEmail(Store& store, const std::string& email);

Status InsertSession(Store& store, const SessionRow& row);
Status SetSessionState(Store& store, const std::string& id, const std::string& state);
// After the SRP exchange: the shared key, and the state "srp".
Status SetSessionKey(Store& store, const std::string& id, const std::string& session_key);
Status StartDuo(Store& store, const std::string& id, const std::string& txid);
Status SetDuoChecks(Store& store, const std::string& id, std::int64_t checks);
// Counts one more wrong one-time password; answers the count so far.
Result<std::int64_t> CountTotpFailure(Store& store, const std::string& id);
// Ends the session; answers 1, or 0 when there is none.
Result<std::int64_t> EndSession(Store& store, const std::string& id);
// Ends every session of the person with that e-mail address; answers how many there were.
Result<std::int64_t> EndSessionsOfEmail(Store& store, const std::string& email);
Result<std::int64_t> EndSessionsOfUser(Store& store, const std::string& user_uuid);

// Takes a request id for the session. False, and nothing recorded, when the id was taken
// before, or when `window` ids are held and this one is older than all of them. Requests sent
// side by side arrive out of order; within the window any order is accepted.
Result<bool> TakeRequestId(Store& store, const std::string& session_id, std::int64_t request_id,
                           std::int64_t window);

}  // namespace lmr::devserver::db
