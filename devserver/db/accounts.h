// The accounts table: one row per account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

// The struct also describes its table: the generic select and insert helpers work from kTable and
// Columns(), so a new column needs both a member and a Col entry. The initialisers supply what a
// caller leaves out.
struct AccountRow {
  std::string uuid = {};
  std::string name = {};
  std::string type = "I";
  std::string state = "A";
  std::string created_at = {};
  std::int64_t attr_version = 1;
  std::int64_t user_version = 1;
  std::string language = "en";
  std::string domain = {};

  static constexpr const char* kTable = "accounts";
  static constexpr auto Columns() {
    return Fields(Col("uuid", &AccountRow::uuid), Col("name", &AccountRow::name),
                  Col("type", &AccountRow::type), Col("state", &AccountRow::state),
                  Col("created_at", &AccountRow::created_at),
                  Col("attr_version", &AccountRow::attr_version),
                  Col("user_version", &AccountRow::user_version),
                  Col("language", &AccountRow::language), Col("domain", &AccountRow::domain));
  }
};

// An unknown uuid gives an empty optional, not an error; a failed Result means that the query
// itself failed.
Result<std::optional<AccountRow>> FindAccount(Store& store, const std::string& uuid);
Status InsertAccount(Store& store, const AccountRow& row);

}  // namespace lmr::devserver::db
