/*
 * Finds and inserts account rows through the shared row templates, which take their columns from
 * AccountRow.
 */
#include "db/accounts.h"

namespace lmr::devserver::db {

Result<std::optional<AccountRow>> FindAccount(Store& store, const std::string& uuid) {
  return SelectOne<AccountRow>(store, "WHERE uuid = ?", {uuid});
}

Status InsertAccount(Store& store, const AccountRow& row) { return InsertRow(store, row); }

}  // namespace lmr::devserver::db
