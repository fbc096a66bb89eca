// Vaults and items in the store: who reaches a vault and with what rights, the vault record as
// one person sees it, and the checked writing of one item. Shared by the request handlers and
// the seeder, so seeded content passes the same checks as content a client writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/model/vault.h"
#include "server/model/vaultitem.h"
#include "service.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

// The 403/404 answer for a vault the person cannot use as `need` asks (access record bits; 0
// for any record at all), or none.
std::optional<Answer> Refusal(const Reach& r, std::uint64_t need);

Result<Reach> ReachOf(Store& store, const std::string& user_uuid, const std::string& vault_uuid);
// The vaults a person reaches, in the order they were made.
Result<std::vector<std::string>> ReachableVaults(Store& store, const std::string& user_uuid);
// The vault record as the person sees it: their access records, the rights they have together
// as clientAccess and, when asked, as the combined access record.
Result<std::string> VaultRecordFor(Store& store, const std::string& user_uuid,
                                   const std::string& vault_uuid, bool combined);

Result<std::string> AccountOf(Store& store, const std::string& user_uuid);
// Whether a user or group of that uuid belongs to the account.
Result<bool> AccessorInAccount(Store& store, const std::string& account_uuid,
                               const std::string& type, const std::string& uuid);

struct AccessGrant {
  std::string accessor_type;  // "user" or "group"
  std::string accessor_uuid;
  std::uint64_t acl = 0;
  std::string body;  // the VaultAccess record's JSON
};

struct NewVault {
  std::string uuid;
  std::string account_uuid;
  std::string type;
  std::string body;  // the vault record without access lists
  std::uint64_t attr_version = 1;
};

// The vault record as it is stored: without its access lists and activities, which the
// service keeps apart or makes afresh.
std::string VaultBody(model::Vault vault);

Status InsertVault(Store& store, const NewVault& vault, const std::vector<AccessGrant>& grants);

// The outcome of writing one item: a failure code, or 0 and the item's new version.
struct ItemOutcome {
  int code = 0;
  std::uint64_t version = 0;
};

// Checks and stores one item record as a client sent it (the vault's content version is not
// touched). A new item must come with version 0, a changed one with the version stored; its
// payloads must be sealed with the vault key and its file references signed with the files'
// signing keys.
Result<ItemOutcome> WriteItem(Store& store, const std::string& account_uuid,
                              const std::string& user_uuid, const Reach& reach,
                              const std::string& vault_uuid, const model::VaultItem& item);

}  // namespace lmr::devserver
