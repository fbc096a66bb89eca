// The records of provisioning a user and handing the user's keys over: the registration sent
// when a manager creates the user, the acceptance the new person sends, and the keys that move
// from the provisional key set to the person's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "json/json.h"
#include "server/device/device.h"
#include "server/model/group.h"
#include "server/model/keyset.h"
#include "server/model/vault.h"
#include "server/model/vaultaccess.h"
#include "util/error.h"

namespace lmr::model {

// Stands in for the new user's UUID until the person exists (vault access accessor, group
// membership member).
inline constexpr std::string_view kNewTransferUserUUID = "ANEWLYCREATEDTRANSFERUSER2";

// A login's SRP registration: the UserAuth parameters and the verifier in lower-case hex.
struct AuthRegistration {
  std::string Method;
  std::string Alg;
  std::uint32_t Iterations = 0;
  std::string Salt;
  std::string V;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("method", &AuthRegistration::Method),
                        json::Field("alg", &AuthRegistration::Alg),
                        json::Field("iterations", &AuthRegistration::Iterations),
                        json::Field("salt", &AuthRegistration::Salt),
                        json::Field("v", &AuthRegistration::V));
  }
};

// The user of a provisioning request; its keys are the field names themselves.
struct UserRegistration {
  std::string Email;
  std::string FirstName;
  std::string LastName;
  std::string AccountKeyFormat;
  std::string AccountKeyUUID;
  std::string Avatar;
  std::string Language;
  std::uint8_t NewsletterPrefs = 0;
  std::string ExternalGUID;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("Email", &UserRegistration::Email),
                        json::Field("FirstName", &UserRegistration::FirstName),
                        json::Field("LastName", &UserRegistration::LastName),
                        json::Field("AccountKeyFormat", &UserRegistration::AccountKeyFormat),
                        json::Field("AccountKeyUUID", &UserRegistration::AccountKeyUUID),
                        json::Field("Avatar", &UserRegistration::Avatar),
                        json::Field("Language", &UserRegistration::Language),
                        json::Field("NewsletterPrefs", &UserRegistration::NewsletterPrefs),
                        json::Field("ExternalGUID", &UserRegistration::ExternalGUID));
  }
};

struct CreateTransferUserAccess {
  std::vector<VaultAccess> Vaults;
  std::vector<GroupMembership> Groups;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaults", &CreateTransferUserAccess::Vaults, json::kOmitEmpty),
                        json::Field("groups", &CreateTransferUserAccess::Groups, json::kOmitEmpty));
  }
};

struct TransferUserRequest {
  UserRegistration User;
  EncryptedKeySet KeySet;
  AuthRegistration UserAuth;
  model::Vault Vault;
  CreateTransferUserAccess Access;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("user", &TransferUserRequest::User),
                        json::Field("keyset", &TransferUserRequest::KeySet),
                        json::Field("userAuth", &TransferUserRequest::UserAuth),
                        json::Field("vault", &TransferUserRequest::Vault),
                        json::Field("access", &TransferUserRequest::Access));
  }
};

// The acceptance the new person sends, in plain JSON and without a session.
struct TransferRequest {
  std::string UUID;
  std::string Token;
  std::string AccountKeyFormat;
  std::string AccountKeyUUID;
  std::string Language;
  device::Device Device;
  EncryptedKeySet Keyset;
  AuthRegistration UserAuth;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &TransferRequest::UUID),
                        json::Field("token", &TransferRequest::Token),
                        json::Field("accountKeyFormat", &TransferRequest::AccountKeyFormat),
                        json::Field("accountKeyUuid", &TransferRequest::AccountKeyUUID),
                        json::Field("language", &TransferRequest::Language),
                        json::Field("device", &TransferRequest::Device),
                        json::Field("keyset", &TransferRequest::Keyset),
                        json::Field("userAuth", &TransferRequest::UserAuth));
  }
};

// One vault key of the user, sealed to the key pair `EncryptedBy` names.
struct TransferableVaultKey {
  std::string VaultUUID;
  std::uint32_t VaultKeySN = 0;
  std::string EncryptedBy;
  json::Box EncVaultKey = json::Box::Object();

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaultUuid", &TransferableVaultKey::VaultUUID),
                        json::Field("vaultKeySN", &TransferableVaultKey::VaultKeySN),
                        json::Field("encryptedBy", &TransferableVaultKey::EncryptedBy),
                        json::Field("encVaultKey", &TransferableVaultKey::EncVaultKey));
  }

  // The sealed vault key as a payload: the object written out and read back.
  Result<jwk::JwkMessage> EncVaultKeyMsg() const;
  void SetEncVaultKey(const jwk::JwkMessage& sealed);
};

struct TransferableGroupKeyset {
  std::string GroupUUID;
  EncryptedKeySet Keyset;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("groupUuid", &TransferableGroupKeyset::GroupUUID),
                        json::Field("keyset", &TransferableGroupKeyset::Keyset));
  }
};

// What the service holds for a provisioned user: the provisional key set (sealed with the
// provision managers' group key) and everything sealed to it.
struct TransferableKeys {
  EncryptedKeySet Keyset;
  std::vector<TransferableVaultKey> VaultKeys;
  std::vector<TransferableGroupKeyset> GroupKeysets;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("keyset", &TransferableKeys::Keyset),
                        json::Field("vaultKeys", &TransferableKeys::VaultKeys),
                        json::Field("groupKeysets", &TransferableKeys::GroupKeysets));
  }
};

struct TransferCompletionKeys {
  std::vector<TransferableVaultKey> VaultKeys;
  std::vector<TransferableGroupKeyset> GroupKeysets;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaultKeys", &TransferCompletionKeys::VaultKeys),
                        json::Field("groupKeysets", &TransferCompletionKeys::GroupKeysets));
  }
};

struct TransferCompletionRequest {
  TransferCompletionKeys TransferredKeys;
  model::Vault PersonalVault;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("provisionedKeys", &TransferCompletionRequest::TransferredKeys),
                        json::Field("personalVault", &TransferCompletionRequest::PersonalVault));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::AuthRegistration);
LMR_JSON_CODEC(lmr::model::UserRegistration);
LMR_JSON_CODEC(lmr::model::CreateTransferUserAccess);
LMR_JSON_CODEC(lmr::model::TransferUserRequest);
LMR_JSON_CODEC(lmr::model::TransferRequest);
LMR_JSON_CODEC(lmr::model::TransferableVaultKey);
LMR_JSON_CODEC(lmr::model::TransferableGroupKeyset);
LMR_JSON_CODEC(lmr::model::TransferableKeys);
LMR_JSON_CODEC(lmr::model::TransferCompletionKeys);
LMR_JSON_CODEC(lmr::model::TransferCompletionRequest);
