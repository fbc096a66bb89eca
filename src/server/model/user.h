// The people of an account: the user record, the full person record sent with a name change,
// the short record of the users listing, and the rule by which a query names a user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/rsaoaep.h"
#include "json/json.h"
#include "server/device/device.h"
#include "server/model/account.h"
#include "server/model/keyset.h"
#include "server/model/membership.h"
#include "server/model/vaultaccess.h"
#include "util/error.h"
#include "util/time.h"

namespace lmr::model {

// User states the client acts on.
inline constexpr std::string_view kUserActive = "A";
inline constexpr std::string_view kUserSuspended = "S";
inline constexpr std::string_view kUserPending = "P";
inline constexpr std::string_view kUserRecoveryStarted = "2";
inline constexpr std::string_view kUserTransferPending = "4";

struct User {
  std::string UUID;
  lmr::Time CreatedAt;
  lmr::Time UpdatedAt;
  lmr::Time LastAuthAt;
  std::string Email;
  std::string FirstName;
  std::string LastName;
  std::uint32_t AttrVersion = 0;
  std::uint32_t KeysetVersion = 0;
  std::string State;
  std::string Type;
  std::string Avatar;
  std::string Language;
  std::string AccountKeyFormat;
  std::string AccountKeyUUID;
  jwk::PubKeyMsg PubKey;
  std::vector<model::VaultAccess> VaultAccess;
  std::vector<GroupMembership> Memberships;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &User::UUID), json::Field("createdAt", &User::CreatedAt),
        json::Field("updatedAt", &User::UpdatedAt), json::Field("lastAuthAt", &User::LastAuthAt),
        json::Field("email", &User::Email), json::Field("firstName", &User::FirstName),
        json::Field("lastName", &User::LastName), json::Field("attrVersion", &User::AttrVersion),
        json::Field("keysetVersion", &User::KeysetVersion), json::Field("state", &User::State),
        json::Field("type", &User::Type), json::Field("avatar", &User::Avatar),
        json::Field("language", &User::Language),
        json::Field("accountKeyFormat", &User::AccountKeyFormat),
        json::Field("accountKeyUuid", &User::AccountKeyUUID), json::Field("pubKey", &User::PubKey),
        json::Field("vaultAccess", &User::VaultAccess, json::kOmitEmpty),
        json::Field("memberships", &User::Memberships, json::kOmitEmpty));
  }

  // The query names this user: the UUID or the e-mail address byte for byte, or the full name
  // ("first last", one space) under simple case folding. Nothing looser.
  bool Match(std::string_view query) const;
  bool BelongsToGroup(std::string_view groupUUID) const;
  bool HasAccessToVault(std::string_view vaultUUID) const;
};

// The first user of the account record's user list that `query` names, or none. Fails when a
// listed user cannot be read.
Result<std::optional<User>> FindUser(const AccountInfo& account, std::string_view query);
// The account record's signed-in user, or none when the record carries none.
Result<std::optional<User>> MeOf(const AccountInfo& account);

// The full record of a person; the body of a name change. Every key is written.
struct Person {
  std::string UUID;
  lmr::Time CreatedAt;
  lmr::Time UpdatedAt;
  lmr::Time LastAuthAt;
  std::uint32_t AttrVersion = 0;
  std::uint32_t KeysetVersion = 0;
  std::string State;
  std::string Type;
  std::uint8_t NewsletterPrefs = 0;
  std::uint64_t Preferences = 0;
  std::string FirstName;
  std::string LastName;
  std::string Email;
  std::string Avatar;
  std::string Language;
  std::string ExternalGUID;
  jwk::PubKeyMsg PubKey;
  std::vector<GroupMembership> Memberships;
  std::vector<model::VaultAccess> VaultAccess;
  std::vector<EncryptedKeySet> Keysets;
  std::vector<device::Device> Devices;
  std::vector<AuditEvent> Activities;
  std::uint64_t CombinedPermissions = 0;
  bool HasMFAEnabled = false;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &Person::UUID), json::Field("createdAt", &Person::CreatedAt),
        json::Field("updatedAt", &Person::UpdatedAt),
        json::Field("lastAuthAt", &Person::LastAuthAt),
        json::Field("attrVersion", &Person::AttrVersion),
        json::Field("keysetVersion", &Person::KeysetVersion), json::Field("state", &Person::State),
        json::Field("type", &Person::Type),
        json::Field("newsletterPrefs", &Person::NewsletterPrefs),
        json::Field("preferences", &Person::Preferences),
        json::Field("firstName", &Person::FirstName), json::Field("lastName", &Person::LastName),
        json::Field("email", &Person::Email),
        json::Field("avatar", &Person::Avatar, json::kOmitEmpty),
        json::Field("language", &Person::Language),
        json::Field("externalGUID", &Person::ExternalGUID, json::kOmitEmpty),
        json::Field("pubKey", &Person::PubKey),
        json::Field("memberships", &Person::Memberships, json::kNullIfEmpty),
        json::Field("vaultAccess", &Person::VaultAccess, json::kNullIfEmpty),
        json::Field("keysets", &Person::Keysets, json::kNullIfEmpty),
        json::Field("devices", &Person::Devices, json::kNullIfEmpty),
        json::Field("activities", &Person::Activities, json::kNullIfEmpty),
        json::Field("combinedPermissions", &Person::CombinedPermissions),
        json::Field("hasMFAEnabled", &Person::HasMFAEnabled));
  }
};

// The record a name change starts from: the user's own fields copied, the rest left zero.
Person PersonFromUser(const User& user);

// One element of the users listing.
struct PartialUser {
  std::string UUID;
  std::string FirstName;
  std::string LastName;
  std::string Email;
  std::string Avatar;
  std::string State;
  std::string Type;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &PartialUser::UUID), json::Field("firstName", &PartialUser::FirstName),
        json::Field("lastName", &PartialUser::LastName), json::Field("email", &PartialUser::Email),
        json::Field("avatar", &PartialUser::Avatar), json::Field("state", &PartialUser::State),
        json::Field("type", &PartialUser::Type));
  }
};

// The body of the travel-mode requests.
struct UUIDs {
  std::vector<std::string> List;

  static constexpr auto JsonFields() { return json::Fields(json::Field("uuids", &UUIDs::List)); }
};

// Attributes the single-user request may ask for; the name goes on the wire.
enum class UserAttr : int {
  kPubKey = 0,
  kGroups = 1,
  kVaultAccess = 2,
  kDevices = 3,
  kActivities = 4,
};
// "pubkey", "groups", ...; empty for a value outside the table.
std::string_view UserAttrName(UserAttr attr);
// The names joined with ",", with every "," at the start removed.
std::string UserAttrString(const std::vector<UserAttr>& attrs);

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::User);
LMR_JSON_CODEC(lmr::model::Person);
LMR_JSON_CODEC(lmr::model::PartialUser);
LMR_JSON_CODEC(lmr::model::UUIDs);
LMR_JSON_CODEC(std::vector<lmr::model::PartialUser>);
