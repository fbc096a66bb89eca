#include "db/totp_guard.h"

namespace lmr::devserver::db {

Result<TotpGuardRow> TotpGuardOf(Store& store, const std::string& user_uuid) {
  auto row = SelectOne<TotpGuardRow>(store, "WHERE user_uuid = ?", {user_uuid});
  if (!row) return Fail(row.error());
  if (!*row) return TotpGuardRow{.user_uuid = user_uuid};
  return **row;
}

Status SaveTotpGuard(Store& store, const TotpGuardRow& row) {
  if (Status st = ClearTotpGuard(store, row.user_uuid); !st) return st;
  return InsertRow(store, row);
}

Status ClearTotpGuard(Store& store, const std::string& user_uuid) {
  return store.Exec("DELETE FROM totp_guard WHERE user_uuid = ?", {user_uuid});
}

}  // namespace lmr::devserver::db
