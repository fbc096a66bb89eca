// The users table: one row per person, with the public parts of their Secret Key, their SRP
// verifier and their second factors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/model/user.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct UserRow {
  std::string uuid = {};
  std::string account_uuid = {};
  std::string email = {};
  std::string first_name = {};
  std::string last_name = {};
  std::string state = "A";
  std::string type = "R";
  std::string language = "en";
  std::string created_at = {};
  std::int64_t attr_version = 1;
  std::int64_t keyset_version = 1;
  std::string account_key_format = {};
  std::string account_key_uuid = {};
  std::string srp_method = {};
  std::string srp_alg = {};
  std::int64_t srp_iterations = 0;
  std::string srp_salt = {};
  std::string srp_verifier = {};  // hex
  std::string pub_key = "{}";  // the public key record's JSON
  std::optional<std::string> totp_secret = {};  // base32; none: no one-time passwords
  std::int64_t totp_digits = 6;
  std::optional<std::string> duo_script = {};  // none: no Duo

  static constexpr const char* kTable = "users";
  static constexpr auto Columns() {
    return Fields(
        Col("uuid", &UserRow::uuid), Col("account_uuid", &UserRow::account_uuid),
        Col("email", &UserRow::email), Col("first_name", &UserRow::first_name),
        Col("last_name", &UserRow::last_name), Col("state", &UserRow::state),
        Col("type", &UserRow::type), Col("language", &UserRow::language),
        Col("created_at", &UserRow::created_at), Col("attr_version", &UserRow::attr_version),
        Col("keyset_version", &UserRow::keyset_version),
        Col("account_key_format", &UserRow::account_key_format),
        Col("account_key_uuid", &UserRow::account_key_uuid),
        Col("srp_method", &UserRow::srp_method), Col("srp_alg", &UserRow::srp_alg),
        Col("srp_iterations", &UserRow::srp_iterations), Col("srp_salt", &UserRow::srp_salt),
        Col("srp_verifier", &UserRow::srp_verifier), Col("pub_key", &UserRow::pub_key),
        Col("totp_secret", &UserRow::totp_secret), Col("totp_digits", &UserRow::totp_digits),
        Col("duo_script", &UserRow::duo_script));
  }
};

// The user record the client reads, without memberships and vault access.
model::User UserRecord(const UserRow& row);

Result<std::optional<UserRow>> FindUser(Store& store, const std::string& uuid);
Result<std::optional<UserRow>> UserByEmail(Store& store, const std::string& email);
// The person of that uuid if they belong to the account: people of other accounts are not
// there as far as the account can tell.
Result<std::optional<UserRow>> UserInAccount(Store& store, const std::string& uuid,
                                             const std::string& account_uuid);
// The people of the account, oldest first.
Result<std::vector<UserRow>> UsersOfAccount(Store& store, const std::string& account_uuid);

// Which people of an account a listing shows: an empty field matches everyone, a given one
// must match exactly.
struct UserFilter {
  std::string state = {};
  std::string type = {};
  std::string email = {};
};
// The people of the account the filter matches, in the order they were added.
Result<std::vector<UserRow>> FilterUsers(Store& store, const std::string& account_uuid,
                                         const UserFilter& filter);

// The account of the person; none when there is no such person.
Result<std::optional<std::string>> AccountOfUser(Store& store, const std::string& uuid);

Status InsertUser(Store& store, const UserRow& row);
Status SetUserState(Store& store, const std::string& uuid, const std::string& state);
// Replaces the exponent and modulus of the person's public key (base64url; an empty one stays
// as it is); answers whether there was such a person.
Result<bool> SetUserPubKeyNumbers(Store& store, const std::string& uuid, const std::string& e,
                                  const std::string& n);
// A new name, and a new version of the person's attributes.
Status RenameUser(Store& store, const std::string& uuid, const std::string& first_name,
                  const std::string& last_name);
// The sign-in secrets the person chose when accepting an invitation (the Secret Key's public
// parts, the SRP registration, the public key and the language of `row`), their new state, and
// a new key set version.
Status SetAcceptedCredentials(Store& store, const std::string& uuid, const UserRow& row);
// The second factors of the person with that address; answers how many people changed.
Result<std::int64_t> SetSecondFactors(Store& store, const std::string& email,
                                      const std::optional<std::string>& totp_secret,
                                      std::int64_t totp_digits,
                                      const std::optional<std::string>& duo_script);
// Removes the person and all that is theirs: sessions, devices, key sets, memberships, their
// own access records and travel mode.
Status DeleteUser(Store& store, const std::string& uuid);

}  // namespace lmr::devserver::db
