#include "db/sessions.h"

namespace lmr::devserver::db {
namespace {

constexpr const char* kColumns =
    "id, user_uuid, device_uuid, state, session_key, created_at, duo_txid, duo_checks, "
    "totp_failures";

SessionRow ToSession(const Row& r) {
  return SessionRow{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.Text(4),
                    r.Text(5), r.Text(6), r.Int(7),  r.Int(8)};
}

// How many rows the statement that ended with `done` changed.
Result<std::int64_t> Changed(Store& store, const Status& done) {
  if (!done) return Fail(done.error());
  return store.Changes();
}

}  // namespace

Result<std::optional<SessionRow>> FindSession(Store& store, const std::string& id) {
  auto row = store.QueryOne(
      (std::string("SELECT ") + kColumns + " FROM sessions WHERE id = ?").c_str(), {id});
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<SessionRow>();
  return std::optional<SessionRow>(ToSession(**row));
}

Result<std::vector<SessionRow>> SessionsOfEmail(Store& store, const std::string& email) {
  auto rows = store.Query(
      (std::string("SELECT ") + kColumns +
       " FROM sessions WHERE user_uuid IN (SELECT uuid FROM users WHERE email = ?) ORDER BY rowid")
          .c_str(),
      {email});
  if (!rows) return Fail(rows.error());
  std::vector<SessionRow> out;
  for (const Row& r : *rows) out.push_back(ToSession(r));
  return out;
}

Status InsertSession(Store& store, const SessionRow& row) {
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
  return store.Exec("UPDATE sessions SET duo_txid = ?, duo_checks = 0 WHERE id = ?", {txid, id});
}

Status SetDuoChecks(Store& store, const std::string& id, std::int64_t checks) {
  return store.Exec("UPDATE sessions SET duo_checks = ? WHERE id = ?", {checks, id});
}

Result<std::int64_t> CountTotpFailure(Store& store, const std::string& id) {
  auto row = store.QueryOne(
      "UPDATE sessions SET totp_failures = totp_failures + 1 WHERE id = ? RETURNING totp_failures",
      {id});
  if (!row) return Fail(row.error());
  return *row ? (*row)->Int(0) : 0;
}

Result<std::int64_t> EndSession(Store& store, const std::string& id) {
  return Changed(store, SetSessionState(store, id, "ended"));
}

Result<std::int64_t> EndSessionsOfEmail(Store& store, const std::string& email) {
  return Changed(store, store.Exec("UPDATE sessions SET state = 'ended' WHERE user_uuid IN "
                                   "(SELECT uuid FROM users WHERE email = ?)",
                                   {email}));
}

Result<std::int64_t> EndSessionsOfUser(Store& store, const std::string& user_uuid) {
  return Changed(
      store, store.Exec("UPDATE sessions SET state = 'ended' WHERE user_uuid = ?", {user_uuid}));
}

Result<bool> TakeRequestId(Store& store, const std::string& session_id, std::int64_t request_id,
                           std::int64_t window) {
  auto held = store.QueryOne(
      "SELECT COUNT(*), MIN(request_id) FROM request_ids WHERE session_id = ?", {session_id});
  if (!held) return Fail(held.error());
  const std::int64_t count = *held ? (*held)->Int(0) : 0;
  if (count >= window && request_id < (*held)->Int(1)) return false;
  if (Status st =
          store.Exec("INSERT OR IGNORE INTO request_ids (session_id, request_id) VALUES (?, ?)",
                     {session_id, request_id});
      !st) {
    return Fail(st.error());
  }
  if (store.Changes() == 0) return false;
  if (count + 1 > window) {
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
