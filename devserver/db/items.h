// The items table: each item's header as the listing shows it, and its sealed details apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct ItemRow {
  std::string vault_uuid = {};
  std::string uuid = {};
  std::string trashed = {};  // "", "N" or "Y"
  std::int64_t item_version = 0;
  std::string body = {};                        // the item record without encDetails
  std::optional<std::string> enc_details = {};  // the sealed details' JSON

  static constexpr const char* kTable = "items";
  static constexpr auto Columns() {
    return Fields(Col("vault_uuid", &ItemRow::vault_uuid), Col("uuid", &ItemRow::uuid),
                  Col("trashed", &ItemRow::trashed), Col("item_version", &ItemRow::item_version),
                  Col("body", &ItemRow::body), Col("enc_details", &ItemRow::enc_details));
  }
};

// The items of the vault, in the order they were made.
Result<std::vector<ItemRow>> ItemsOfVault(Store& store, const std::string& vault_uuid);
// The items of every vault of the account, in the order they were made.
Result<std::vector<ItemRow>> ItemsOfAccount(Store& store, const std::string& account_uuid);
Result<std::optional<ItemRow>> FindItem(Store& store, const std::string& vault_uuid,
                                        const std::string& uuid);
// Stores the item, in place of the one of that uuid.
Status SaveItem(Store& store, const ItemRow& row);
// Removes the trashed items of the vault and their file references; answers how many items
// went.
Result<std::int64_t> EmptyTrash(Store& store, const std::string& vault_uuid);

}  // namespace lmr::devserver::db
