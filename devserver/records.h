// The records the service keeps. Where the client has a record of the same thing (a user, a
// vault), the service's extends it with what only the service holds, so both are described
// once; the rest are the service's own. The lookups every family shares are here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/symmetrickey.h"
#include "crypto/userauth.h"
#include "json/json.h"
#include "server/device/device.h"
#include "server/model/group.h"
#include "server/model/keyset.h"
#include "server/model/user.h"
#include "server/model/vault.h"
#include "store.h"
#include "util/bytes.h"
#include "util/error.h"
#include "util/time.h"

namespace lmr::devserver {

// The current time in UTC, and as text ("2026-12-15T11:00:00.5Z").
Time UtcNow();
std::string NowText();
// A fresh identifier in the 26-character short form.
std::string NewId();

// The one-time password secret of a person who must give one.
struct Totp {
  std::string secret;  // base32
  std::int64_t digits = 6;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("secret", &Totp::secret), json::Field("digits", &Totp::digits));
  }
};

// How a simulated Duo approval goes: `waits` "waiting" answers, then the final verdict.
struct DuoScript {
  std::int64_t waits = 0;
  std::string final = "allow";   // "allow" or "deny"
  std::string preauth = "auth";  // "auth", "enroll" or "deny"
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("waits", &DuoScript::waits),
                        json::Field("final", &DuoScript::final),
                        json::Field("preauth", &DuoScript::preauth));
  }
};

// How a person's one-time passwords have fared lately, so that guessing is bounded across
// sign-ins and an accepted code is never accepted again (RFC 6238 section 5.2).
struct TotpGuard {
  std::int64_t failures = 0;         // wrong codes since window_start_ms
  std::int64_t window_start_ms = 0;  // Unix milliseconds
  std::int64_t locked_until_ms = 0;  // no code is checked before then
  std::int64_t last_step = -1;       // the latest time step a code was accepted for
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("failures", &TotpGuard::failures),
                        json::Field("windowStartMs", &TotpGuard::window_start_ms),
                        json::Field("lockedUntilMs", &TotpGuard::locked_until_ms),
                        json::Field("lastStep", &TotpGuard::last_step));
  }
};

// A person: the user record the client reads (without memberships and vault access, which
// have tables of their own), their account, the public parts of their Secret Key's sign-in
// (the SRP parameters and verifier) and their second factors.
struct Person : model::User {
  std::string AccountUUID;
  crypto::UserAuth Auth;
  std::string Verifier;  // hex
  std::optional<Totp> TOTP;
  std::optional<DuoScript> Duo;
  TotpGuard Guard;
  bool TravelMode = false;

  static constexpr auto JsonFields() {
    return json::Concat(
        model::User::JsonFields(),
        json::Fields(json::Field("accountUuid", &Person::AccountUUID),
                     json::Field("auth", &Person::Auth), json::Field("verifier", &Person::Verifier),
                     json::Field("totp", &Person::TOTP, json::kOmitEmpty),
                     json::Field("duo", &Person::Duo, json::kOmitEmpty),
                     json::Field("totpGuard", &Person::Guard),
                     json::Field("travelMode", &Person::TravelMode)));
  }
  // The user record as the client reads it.
  const model::User& AsUser() const { return *this; }
};

// A vault: the record the client reads, without its access list (a table of its own), and the
// version of that list.
struct StoredVault : model::Vault {
  std::string AccountUUID;
  std::uint32_t AccessVersion = 1;

  static constexpr auto JsonFields() {
    return json::Concat(model::Vault::JsonFields(),
                        json::Fields(json::Field("accountUuid", &StoredVault::AccountUUID),
                                     json::Field("accessVersion", &StoredVault::AccessVersion)));
  }
};

// A device a person registered: the client's record of it, and whether it may still sign in.
struct StoredDevice : device::Device {
  std::string State = "active";  // "active" or "deleted"

  static constexpr auto JsonFields() {
    return json::Concat(device::Device::JsonFields(),
                        json::Fields(json::Field("state", &StoredDevice::State)));
  }
};

// One sign-in, from the lookup to its end.
struct Session {
  std::string id = {};
  std::string user_uuid = {};
  std::string device_uuid = {};
  std::string state = {};  // "lookup", "srp", "mfa", "active", "ended"
  std::string key = {};    // unpadded base64url; empty before the SRP exchange
  std::string created_at = {};
  std::string duo_txid = {};  // empty: no Duo transaction
  std::int64_t duo_checks = 0;
  std::int64_t totp_failures = 0;
  // The latest request ids the session accepted, in order, so that none is accepted twice.
  std::vector<std::int64_t> request_ids = {};
  SecretBytes secret = {};  // `key` decoded, when the session is loaded

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("id", &Session::id), json::Field("userUuid", &Session::user_uuid),
        json::Field("device", &Session::device_uuid), json::Field("state", &Session::state),
        json::Field("key", &Session::key), json::Field("createdAt", &Session::created_at),
        json::Field("duoTxid", &Session::duo_txid), json::Field("duoChecks", &Session::duo_checks),
        json::Field("totpFailures", &Session::totp_failures),
        json::Field("requestIds", &Session::request_ids));
  }
};

// A person being provisioned: the provisional key set in escrow (sealed with the provision
// managers' group key) until the keys are handed over, the provisional vault, and the
// invitation token while it is open.
struct Provision {
  std::string user_uuid = {};
  std::string account_uuid = {};
  std::string created_by = {};
  std::string state = {};  // "created", "started", "accepted", "completed"
  std::optional<model::EncryptedKeySet> escrow = {};
  std::string provisional_kid = {};
  std::string vault_uuid = {};
  std::string token = {};  // empty: no open invitation
  std::string created_at = {};

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("userUuid", &Provision::user_uuid),
        json::Field("accountUuid", &Provision::account_uuid),
        json::Field("createdBy", &Provision::created_by), json::Field("state", &Provision::state),
        json::Field("escrow", &Provision::escrow, json::kOmitEmpty),
        json::Field("provisionalKid", &Provision::provisional_kid),
        json::Field("vaultUuid", &Provision::vault_uuid), json::Field("token", &Provision::token),
        json::Field("createdAt", &Provision::created_at));
  }
};

// An uploaded file's record; its sealed bytes are kept beside it.
struct StoredFile {
  std::string uploader_uuid;
  crypto::SymmetricKey signing_key;
  std::int64_t size = 0;
  std::string created_at;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uploaderUuid", &StoredFile::uploader_uuid),
                        json::Field("signingKey", &StoredFile::signing_key),
                        json::Field("size", &StoredFile::size),
                        json::Field("createdAt", &StoredFile::created_at));
  }
};

// One request of the request log, as the test control answers it.
struct LogEntry {
  std::int64_t id = 0;  // given by the table
  std::string at = {};
  std::string method = {};
  std::string path = {};  // the raw request target
  std::string session_id = {};
  std::string client = {};
  std::string user_agent = {};
  std::string mac = {};  // the MAC header without its MAC
  std::int64_t status = 0;
  std::int64_t bytes = 0;  // the size of the answer's body

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("id", &LogEntry::id), json::Field("at", &LogEntry::at),
        json::Field("method", &LogEntry::method), json::Field("path", &LogEntry::path),
        json::Field("sessionID", &LogEntry::session_id), json::Field("client", &LogEntry::client),
        json::Field("userAgent", &LogEntry::user_agent), json::Field("mac", &LogEntry::mac),
        json::Field("status", &LogEntry::status), json::Field("bytes", &LogEntry::bytes));
  }
};

// What the next lookups of an address answer, as a test set it.
struct LookupAnswer {
  std::string email, new_email, new_host, new_domain;
  std::string status;  // empty: the lookup's own status
  std::int64_t times = 1;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("email", &LookupAnswer::email),
                        json::Field("newEmail", &LookupAnswer::new_email),
                        json::Field("newHost", &LookupAnswer::new_host),
                        json::Field("newDomain", &LookupAnswer::new_domain),
                        json::Field("status", &LookupAnswer::status),
                        json::Field("times", &LookupAnswer::times));
  }
};

// `failures` wrong one-time passwords within `windowSeconds` of the first of them lock the
// person out for `lockSeconds`: every code, the right one too, is refused until then. Kept as
// a setting; tests shorten the times so that they need not wait five minutes.
struct TotpLockout {
  std::int64_t failures = 5;
  std::int64_t window_seconds = 300;
  std::int64_t lock_seconds = 300;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("failures", &TotpLockout::failures),
                        json::Field("windowSeconds", &TotpLockout::window_seconds),
                        json::Field("lockSeconds", &TotpLockout::lock_seconds));
  }
};

// The update check's answer in place of the default one, kept as a setting.
struct UpdateAnswer {
  std::int64_t status = 200;
  std::string body;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("status", &UpdateAnswer::status),
                        json::Field("body", &UpdateAnswer::body));
  }
};

// A new active person of the account ("R", English), made now; their sign-in is the maker's
// to set.
Person NewPerson(std::string account_uuid, std::string uuid, std::string email,
                 std::string first_name, std::string last_name);
// A person by uuid, by e-mail address (without regard to case), or by uuid among the people of
// an account: a person of another account is not there as far as an account can tell.
Result<std::optional<Person>> FindPerson(Store& store, const std::string& uuid);
Result<std::optional<Person>> PersonByEmail(Store& store, const std::string& email);
Result<std::optional<Person>> PersonInAccount(Store& store, const std::string& uuid,
                                              const std::string& account_uuid);
// Adds the person, or stores them in place of the record of that uuid.
Status SavePerson(Store& store, const Person& p);

Status SaveSession(Store& store, const Session& s);
// The state of the person's device ("active", "deleted"), or none when they never registered
// it.
Result<std::optional<std::string>> DeviceState(Store& store, const std::string& user_uuid,
                                               const std::string& device_uuid);
// Registers the person's device with its record, or makes a known one active again with it.
Status SaveDevice(Store& store, const std::string& user_uuid, const device::Device& device);

// A group of the account, and the groups a person is an active member of, in the order they
// were made.
Result<std::optional<model::Group>> GroupOfAccount(Store& store, const std::string& uuid,
                                                   const std::string& account_uuid);
Result<std::vector<model::Group>> GroupsOfMember(Store& store, const std::string& user_uuid);
// What a member of the owners group holds: every permission.
inline constexpr std::uint64_t kAllPermissions = ~std::uint64_t{0};
// The group permission bits of every group the person is an active member of, together, or
// kAllPermissions for an owner.
Result<std::uint64_t> HeldPermissions(Store& store, const std::string& user_uuid);
// Whether `held` includes the named permission ("SuspendPerson", "ManageGroups", ...); a name
// the client does not know is an owner's alone.
bool Holds(std::uint64_t held, std::string_view permission);
Status InsertGroup(Store& store, const model::Group& g, const std::string& account_uuid);
// A membership as it is kept: active, made now.
model::GroupMembership NewMembership(const std::string& group_uuid, const std::string& user_uuid,
                                     std::string role, model::EncryptedKeySet keyset);
Status SaveMembership(Store& store, const model::GroupMembership& m);
// Whether the person holds the key set `kid` themselves (`own_only`), or reads it at all: one
// of their own, or a group's key set that an active membership of theirs carries.
Result<bool> HoldsKeySet(Store& store, const std::string& user_uuid, const std::string& kid,
                         bool own_only);

// The memberships of a person, and the access records of a person or group ("user", "group"),
// in the order they were made.
Result<std::vector<model::GroupMembership>> MembershipsOf(Store& store,
                                                          const std::string& user_uuid);
Result<std::vector<model::VaultAccess>> AccessOf(Store& store, const std::string& type,
                                                 const std::string& uuid);

Result<std::optional<StoredVault>> FindVault(Store& store, const std::string& uuid);
// Adds the vault, or stores it in place of the record of that uuid.
Status SaveVault(Store& store, const StoredVault& v);
// Adds the access record, or stores it in place of its accessor's record of that vault.
Status SaveAccess(Store& store, const model::VaultAccess& a);

}  // namespace lmr::devserver

LMR_JSON_CODEC(lmr::devserver::Person);
LMR_JSON_CODEC(lmr::devserver::StoredVault);
LMR_JSON_CODEC(lmr::devserver::StoredDevice);
LMR_JSON_CODEC(lmr::devserver::Session);
LMR_JSON_CODEC(lmr::devserver::Provision);
LMR_JSON_CODEC(lmr::devserver::StoredFile);
LMR_JSON_CODEC(lmr::devserver::LogEntry);
LMR_JSON_CODEC(lmr::devserver::LookupAnswer);
LMR_JSON_CODEC(lmr::devserver::TotpLockout);
LMR_JSON_CODEC(lmr::devserver::UpdateAnswer);
LMR_JSON_CODEC(lmr::devserver::DuoScript);
