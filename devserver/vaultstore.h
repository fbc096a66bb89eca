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
// The vault record as the person reaching it sees it: their access records, the rights they
// have together as clientAccess and, when asked, as the combined access record.
Result<std::string> VaultRecordFor(Store& store, const Reach& reach, bool combined);

// Whether a user or group of that uuid belongs to the account.
Result<bool> AccessorInAccount(Store& store, const std::string& account_uuid,
                               const std::string& type, const std::string& uuid);

// A new vault of the account from the record a client sent: without the access list and
// activities it carries, made now, at the first content and access versions.
StoredVault NewVault(model::Vault record, const std::string& account_uuid);
// Stores a new vault and its access records.
Status InsertVault(Store& store, const StoredVault& vault,
                   const std::vector<model::VaultAccess>& grants);
// One more version of the vault's items (`&StoredVault::ContentVersion`) or access list
// (`&StoredVault::AccessVersion`), changed now.
Status BumpVersion(Store& store, const std::string& uuid, std::uint32_t StoredVault::*counter);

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
                              const model::VaultItem& item);

}  // namespace lmr::devserver
