// The vault_access table: who reaches a vault (a person or a group), with what rights, and the
// vault key sealed to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct AccessRow {
  std::string vault_uuid = {};
  std::string accessor_type = {};  // "user" or "group"
  std::string accessor_uuid = {};
  std::int64_t acl = 0;
  std::string body = {};  // the access record's JSON

  static constexpr const char* kTable = "vault_access";
  static constexpr auto Columns() {
    return Fields(Col("vault_uuid", &AccessRow::vault_uuid),
                  Col("accessor_type", &AccessRow::accessor_type),
                  Col("accessor_uuid", &AccessRow::accessor_uuid), Col("acl", &AccessRow::acl),
                  Col("body", &AccessRow::body));
  }
};

// The records of the vault that reach the person: their own first, then those of the groups
// they are an active member of.
Result<std::vector<AccessRow>> AccessReaching(Store& store, const std::string& vault_uuid,
                                              const std::string& user_uuid);
// Every record of the person's or the group's ("user", "group"), in the order they were made.
Result<std::vector<AccessRow>> AccessOf(Store& store, const std::string& accessor_type,
                                        const std::string& accessor_uuid);
// The record of the vault for the accessor, of either type.
Result<std::optional<AccessRow>> FindAccess(Store& store, const std::string& vault_uuid,
                                            const std::string& accessor_uuid);
// The person's own record of the vault.
Result<std::optional<AccessRow>> FindUserAccess(Store& store, const std::string& vault_uuid,
                                                const std::string& user_uuid);

// Stores the record, in place of the accessor's earlier one.
Status PutAccess(Store& store, const AccessRow& row);
// Stores the record unless the accessor has one already; answers whether it was stored.
Result<bool> AddAccess(Store& store, const AccessRow& row);
// Rights and record of the accessor's record of the vault.
Status SetAccess(Store& store, const std::string& vault_uuid, const std::string& accessor_uuid,
                 std::int64_t acl, const std::string& body);
Status SetUserAccessBody(Store& store, const std::string& vault_uuid,
                         const std::string& user_uuid, const std::string& body);
// Removes the person's own record of the vault; answers whether there was one.
Result<bool> RemoveUserAccess(Store& store, const std::string& vault_uuid,
                              const std::string& user_uuid);

}  // namespace lmr::devserver::db
