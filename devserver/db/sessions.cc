/*
 * Tracks sign-in sessions and refuses request ids that were used before. Ending a session only
 * changes its state, so the row stays and can still be found. State changes match on the id or the
 * person alone, without looking at the current state, so the caller must keep their order.
 * Accepted request ids are held in a table of their own, trimmed to a window for each session.
 */
#include "db/sessions.h"

namespace lmr::devserver::db {

Result<std::optional<SessionRow>> FindSession(Store& store, const std::string& id) {
  return SelectOne<SessionRow>(store, "WHERE id = ?", {id});
}

Result<std::vector<SessionRow>> SessionsOfEmail(Store& store, const std::string& email) {
  return SelectAll<SessionRow>(
      store, "WHERE user_uuid IN (SELECT uuid FROM users WHERE email = ?) ORDER BY rowid",
      {email});
}

Status InsertSession(Store& store, const SessionRow& row) {
  // The session key, the Duo fields and the failure count are not written, so values the row holds
  // for them are ignored.
  return store.Exec(
      "INSERT INTO sessions (id, user_uuid, device_uuid, state, created_at) VALUES (?, ?, ?, ?, ?)",
      {row.id, row.user_uuid, row.device_uuid, row.state, row.created_at});
}

Status SetSessionState(Store& store, const std::string& id, const std::string& state) {
  return store.Exec("UPDATE sessions SET state = ? WHERE id = ?", {state, id});
}

Status SetSessionKey(Store& store, const std::string& id, const std::string& session_key) {
  return store.Exec("UPDATE sessions SET state = 'srp', session_key = ? WHERE id = ?",
                    {session_key, id});
}

Status StartDuo(Store& store, const std::string& id, const std::string& txid) {
  // The check count restarts with the new transaction, so checks of an earlier one do not carry
  // over.
  return store.Exec("UPDATE sessions SET duo_txid = ?, duo_checks = 0 WHERE id = ?", {txid, id});
}

Status SetDuoChecks(Store& store, const std::string& id, std::int64_t checks) {
  return store.Exec("UPDATE sessions SET duo_checks = ? WHERE id = ?", {checks, id});
}

Result<std::int64_t> CountTotpFailure(Store& store, const std::string& id) {
  // RETURNING gives the count after the increment from the same statement, so no separate read is
  // needed.
  return store.QueryInt(
      "UPDATE sessions SET totp_failures = totp_failures + 1 WHERE id = ? RETURNING totp_failures",
      {id});
}

Result<std::int64_t> EndSession(Store& store, const std::string& id) {
  return store.ExecChanges("UPDATE sessions SET state = 'ended' WHERE id = ?", {id});
}

Result<std::int64_t> EndSessionsOfEmail(Store& store, const std::string& email) {
  // Sessions that had already ended match too and are counted.
  return store.ExecChanges(
      "UPDATE sessions SET state = 'ended' WHERE user_uuid IN "
      "(SELECT uuid FROM users WHERE email = ?)",
      {email});
}

Result<std::int64_t> EndSessionsOfUser(Store& store, const std::string& user_uuid) {
  return store.ExecChanges("UPDATE sessions SET state = 'ended' WHERE user_uuid = ?",
                           {user_uuid});
}

Result<bool> TakeRequestId(Store& store, const std::string& session_id, std::int64_t request_id,
                           std::int64_t window) {
  auto count = store.QueryInt("SELECT COUNT(*) FROM request_ids WHERE session_id = ?",
                              {session_id});
  if (!count) return Fail(count.error());
  // Once the window is full, an id below the oldest held may have been taken and then dropped, so
  // it must be refused. With a window of 3 and 5, 6, 7 held, 4 is refused.
  if (*count >= window) {
    auto oldest = store.QueryInt("SELECT MIN(request_id) FROM request_ids WHERE session_id = ?",
                                 {session_id});
    if (!oldest) return Fail(oldest.error());
    if (request_id < *oldest) return false;
  }
  if (Status st =
          store.Exec("INSERT OR IGNORE INTO request_ids (session_id, request_id) VALUES (?, ?)",
                     {session_id, request_id});
      !st) {
    return Fail(st.error());
  }
  // No change means the insert was ignored because the id is already held. This has to be read
  // before another statement runs.
  if (store.Changes() == 0) return false;
  // The count was read before the insert, hence the + 1. With 5, 6, 7 held and a window of 3,
  // taking 8 drops 5, and a repeated 5 is then refused as older than 6.
  if (*count + 1 > window) {
    if (Status st = store.Exec("DELETE FROM request_ids WHERE session_id = ?1 AND request_id = "
                               "(SELECT MIN(request_id) FROM request_ids WHERE session_id = ?1)",
                               {session_id});
        !st) {
      return Fail(st.error());
    }
  }
  return true;
}

}  // namespace lmr::devserver::db
