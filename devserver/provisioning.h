// Provisioning people: a manager creates a person whose keys exist before the person signs in,
// the person accepts with keys of their own, and the manager hands every vault key and group key
// set over to the person's new public key. The service keeps only what the clients sealed: the
// provisional key set sealed with the provision managers' group key, vault keys and group key
// sets sealed to public keys, and the SRP verifier. This header holds what the stages share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/provisions.h"
#include "db/users.h"
#include "fields.h"
#include "server/model/group.h"
#include "server/model/provisioning.h"
#include "service.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

// Stands for the new person's uuid in a provisioning request until the person exists.
inline constexpr const char* kNewUserPlaceholder = "ANEWLYCREATEDTRANSFERUSER2";
// States of the user row during a transfer: created or started ("3"), accepted ("4"), done ("A").
inline constexpr const char* kUserProvisioned = "3";
inline constexpr const char* kUserAccepted = "4";

bool IsHex(std::string_view s);
// An SRP registration: method, algorithm, iterations, salt and verifier.
bool IsAuthRegistration(const model::AuthRegistration& a);
// The sign-in parts of a person's row: the public parts of their Secret Key, their SRP
// registration and the public key of their key set.
void SetSignIn(db::UserRow& row, std::string key_format, std::string key_uuid,
               const model::AuthRegistration& auth, const model::EncryptedKeySet& keyset);
// A fresh invitation token, in hex: a token starting with "-" would read as a flag.
std::string RandomToken();

// The groups through which the caller may provision people: those with the ProvisionPeople
// permission, and the owners group.
Result<std::vector<model::Group>> ProvisioningGroups(Store& store, const std::string& user_uuid);

using Provision = db::ProvisionRow;

// The checks every manager-side endpoint makes: the caller provisions in this account, and the
// person named in the path is a provisioning of that account (when `out` is given, it is
// filled). Answers the refusal, or nothing.
Result<std::optional<Answer>> CheckProvisioner(Store& store, const Call& c, Provision* out);

}  // namespace lmr::devserver
