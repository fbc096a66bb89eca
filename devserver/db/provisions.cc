/*
 * Records how far the provisioning of a person has come. Each step is an update by user uuid that
 * sets the state together with the token or escrow it affects. The current state is not checked,
 * so the caller must keep the steps in order.
 */
#include "db/provisions.h"

namespace lmr::devserver::db {

Result<std::optional<ProvisionRow>> FindProvision(Store& store, const std::string& user_uuid) {
  return SelectOne<ProvisionRow>(store, "WHERE user_uuid = ?", {user_uuid});
}

Result<std::optional<ProvisionRow>> ProvisionOfEmail(Store& store, const std::string& email) {
  return SelectOne<ProvisionRow>(
      store, "WHERE user_uuid IN (SELECT uuid FROM users WHERE email = ?)", {email});
}

Status InsertProvision(Store& store, const ProvisionRow& row) {
  // The state is fixed to 'created', and the token is not written; whatever the row holds in those
  // two fields is ignored.
  return store.Exec(
      "INSERT INTO provisions (user_uuid, account_uuid, created_by, state, escrow, "
      "provisional_kid, vault_uuid, created_at) VALUES (?, ?, ?, 'created', ?, ?, ?, ?)",
      {row.user_uuid, row.account_uuid, row.created_by, row.escrow, row.provisional_kid,
       row.vault_uuid, row.created_at});
}

Status StartProvision(Store& store, const std::string& user_uuid, const std::string& token) {
  return store.Exec("UPDATE provisions SET state = 'started', token = ? WHERE user_uuid = ?",
                    {token, user_uuid});
}

Status AcceptProvision(Store& store, const std::string& user_uuid) {
  // Clearing the token in the same statement means no accepted provisioning keeps an open
  // invitation.
  return store.Exec("UPDATE provisions SET state = 'accepted', token = NULL WHERE user_uuid = ?",
                    {user_uuid});
}

Status CompleteProvision(Store& store, const std::string& user_uuid) {
  return store.Exec("UPDATE provisions SET state = 'completed', escrow = '' WHERE user_uuid = ?",
                    {user_uuid});
}

}  // namespace lmr::devserver::db
