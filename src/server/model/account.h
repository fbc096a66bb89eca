// The account as a whole: its record (identity, type and, on request, users, groups, vaults and
// the signed-in user) and its overview (version counters and the vaults the user can see).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace lmr::model {

// Account types by the letter of the record's "type".
enum class AccountType : int { kBusiness = 0, kFamily = 1, kIndividual = 2, kUnknown = 3 };
// The letter of an account type: "B", "F", "I", "U".
std::string_view AccountTypeLetter(AccountType type);

// Attributes that can be requested with the account record; the name goes on the wire.
enum class AccountAttr : int {
  kMe = 0,
  kUsers = 1,
  kGroups = 2,
  kVaults = 3,
  kTier = 4,
  kUserFlags = 5,
  kInvite = 6,
  kBilling = 7,
  kSettings = 8,
};
// "me", "users", ... ; empty for a value outside the table.
std::string_view AccountAttrName(AccountAttr attr);
// The names joined with ",", with every "," at the start removed.
std::string AccountAttrString(const std::vector<AccountAttr>& attrs);

// The account record. Users, groups, vaults and the signed-in user are kept in their JSON
// form here; the records that interpret them belong to the people, group and vault code.
struct AccountInfo {
  std::string UUID;
  std::string Type;
  std::string State;
  std::string CreatedAt;  // the server's text, not parsed
  std::string AccountName;
  std::int64_t AttrVersion = 0;
  std::int64_t UserVersion = 0;
  std::string Language;
  std::string Avatar;
  std::string BaseAvatarURL;
  std::string BaseAttachmentURL;
  std::vector<json::Box> Groups;
  std::vector<json::Box> Users;
  std::optional<json::Box> Me;
  std::vector<json::Box> Vaults;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &AccountInfo::UUID),
                        json::Field("type", &AccountInfo::Type),
                        json::Field("state", &AccountInfo::State),
                        json::Field("createdAt", &AccountInfo::CreatedAt),
                        json::Field("name", &AccountInfo::AccountName),
                        json::Field("attrVersion", &AccountInfo::AttrVersion),
                        json::Field("userVersion", &AccountInfo::UserVersion),
                        json::Field("language", &AccountInfo::Language),
                        json::Field("avatar", &AccountInfo::Avatar),
                        json::Field("baseAvatarURL", &AccountInfo::BaseAvatarURL),
                        json::Field("baseAttachmentURL", &AccountInfo::BaseAttachmentURL),
                        json::Field("groups", &AccountInfo::Groups, json::kOmitEmpty),
                        json::Field("users", &AccountInfo::Users, json::kOmitEmpty),
                        json::Field("me", &AccountInfo::Me, json::kOmitEmpty),
                        json::Field("vaults", &AccountInfo::Vaults, json::kOmitEmpty));
  }

  // The account type whose letter equals Type exactly; anything else is kUnknown ("U").
  AccountType GetAccountType() const;
  // The first group whose "type" equals `type` byte for byte, or none.
  const json::Value* FindGroupByType(std::string_view type) const;
  // The compact JSON text of the record.
  std::string String() const;
};

struct UserVaultVersions {
  std::string UUID;
  std::uint32_t AttrVersion = 0;
  std::uint32_t ContentVersion = 0;
  std::uint32_t AccessVersion = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &UserVaultVersions::UUID),
                        json::Field("attrVersion", &UserVaultVersions::AttrVersion),
                        json::Field("contentVersion", &UserVaultVersions::ContentVersion),
                        json::Field("accessVersion", &UserVaultVersions::AccessVersion));
  }
};

struct UserOverview {
  std::int64_t Permissions = 0;  // as the server reports them; not interpreted

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("permissions", &UserOverview::Permissions));
  }
};

struct BillingOverview {
  std::string Status;
  std::int64_t StorageCapacity = 0;
  std::int64_t StorageUsed = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &BillingOverview::Status),
                        json::Field("storageCapacity", &BillingOverview::StorageCapacity),
                        json::Field("storageUsed", &BillingOverview::StorageUsed));
  }
};

struct AccountOverview {
  std::string Notifier;
  std::int64_t AccountVersion = 0;
  std::int64_t BillingVersion = 0;
  std::int64_t TemplateVersion = 0;
  std::int64_t UserVersion = 0;
  std::int64_t KeysetVersion = 0;
  std::vector<UserVaultVersions> Vaults;
  model::UserOverview UserOverview;
  model::BillingOverview BillingOverview;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("notifier", &AccountOverview::Notifier),
                        json::Field("accountVersion", &AccountOverview::AccountVersion),
                        json::Field("billingVersion", &AccountOverview::BillingVersion),
                        json::Field("templateVersion", &AccountOverview::TemplateVersion),
                        json::Field("userVersion", &AccountOverview::UserVersion),
                        json::Field("keysetVersion", &AccountOverview::KeysetVersion),
                        json::Field("vaults", &AccountOverview::Vaults),
                        json::Field("userOverview", &AccountOverview::UserOverview),
                        json::Field("billingOverview", &AccountOverview::BillingOverview));
  }

  // A copy of the first entry whose uuid equals `uuid`, or none.
  std::optional<UserVaultVersions> FindVault(std::string_view uuid) const;
  // The uuids of all entries joined with ",".
  std::string CommaText() const;
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::AccountInfo);
LMR_JSON_CODEC(lmr::model::UserVaultVersions);
LMR_JSON_CODEC(lmr::model::UserOverview);
LMR_JSON_CODEC(lmr::model::BillingOverview);
LMR_JSON_CODEC(lmr::model::AccountOverview);
