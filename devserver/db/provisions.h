// The provisions table: people being provisioned, with the provisional key set in escrow
// (sealed with the provision managers' group key), the provisional vault, and the invitation
// token while it is open.
#pragma once

#include <optional>
#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct ProvisionRow {
  std::string user_uuid = {};
  std::string account_uuid = {};
  std::string created_by = {};
  std::string state = {};   // "created", "started", "accepted", "completed"
  std::string escrow = {};  // the provisional key set's JSON; empty once handed over
  std::string provisional_kid = {};
  std::string vault_uuid = {};
  std::string token = {};  // empty: no open invitation
  std::string created_at = {};

  static constexpr const char* kTable = "provisions";
  static constexpr auto Columns() {
    return Fields(Col("user_uuid", &ProvisionRow::user_uuid),
                  Col("account_uuid", &ProvisionRow::account_uuid),
                  Col("created_by", &ProvisionRow::created_by), Col("state", &ProvisionRow::state),
                  Col("escrow", &ProvisionRow::escrow),
                  Col("provisional_kid", &ProvisionRow::provisional_kid),
                  Col("vault_uuid", &ProvisionRow::vault_uuid), Col("token", &ProvisionRow::token),
                  Col("created_at", &ProvisionRow::created_at));
  }
};

Result<std::optional<ProvisionRow>> FindProvision(Store& store, const std::string& user_uuid);
// The provisioning of the person with that e-mail address.
Result<std::optional<ProvisionRow>> ProvisionOfEmail(Store& store, const std::string& email);
// A new provisioning, in state "created" and without an invitation.
Status InsertProvision(Store& store, const ProvisionRow& row);
// Opens the invitation with a fresh token, in place of an earlier one.
Status StartProvision(Store& store, const std::string& user_uuid, const std::string& token);
// The invitation is used up.
Status AcceptProvision(Store& store, const std::string& user_uuid);
// The keys are handed over: the escrow goes.
Status CompleteProvision(Store& store, const std::string& user_uuid);

}  // namespace lmr::devserver::db
