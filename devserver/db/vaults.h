// The vaults table: each vault's record (without its access lists) and its version counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct VaultRow {
  std::string uuid = {};
  std::string account_uuid = {};
  std::string type = "U";
  std::string body = {};  // the vault record without access lists
  std::int64_t attr_version = 1;
  std::int64_t content_version = 1;
  std::int64_t access_version = 1;
  std::string created_at = {};
  std::string updated_at = {};

  static constexpr const char* kTable = "vaults";
  static constexpr auto Columns() {
    return Fields(Col("uuid", &VaultRow::uuid), Col("account_uuid", &VaultRow::account_uuid),
                  Col("type", &VaultRow::type), Col("body", &VaultRow::body),
                  Col("attr_version", &VaultRow::attr_version),
                  Col("content_version", &VaultRow::content_version),
                  Col("access_version", &VaultRow::access_version),
                  Col("created_at", &VaultRow::created_at),
                  Col("updated_at", &VaultRow::updated_at));
  }
};

Result<std::optional<VaultRow>> FindVault(Store& store, const std::string& uuid);
Result<bool> VaultExists(Store& store, const std::string& uuid);
// The vaults of the account, in the order they were made.
Result<std::vector<VaultRow>> VaultsOfAccount(Store& store, const std::string& account_uuid);
// The vaults an access record of the person or of a group they are an active member of
// reaches, in the order they were made.
Result<std::vector<std::string>> VaultsReaching(Store& store, const std::string& user_uuid);
// How many items of the vault are not in its Trash.
Result<std::int64_t> ActiveItemCount(Store& store, const std::string& uuid);

Status InsertVault(Store& store, const VaultRow& row);
// Removes the vault with its items, their file references and its access records.
Status DeleteVault(Store& store, const std::string& uuid);
// A new version of the vault's items or access list, changed now.
Status BumpContentVersion(Store& store, const std::string& uuid);
Status BumpAccessVersion(Store& store, const std::string& uuid);
// A new type and record, and a new version of its attributes, changed now.
Status SetVaultRecord(Store& store, const std::string& uuid, const std::string& type,
                      const std::string& body);

}  // namespace lmr::devserver::db
