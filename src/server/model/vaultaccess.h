// The records shared by vaults, users, groups and the activity log: one grant of a vault to a
// user or group, and one event of the account's activity log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/jwk/message.h"
#include "json/json.h"
#include "util/time.h"

namespace lmr::model {

// Bit of an access list that grants reading a vault's items.
inline constexpr std::uint64_t kACLRead = 0x20;

// One grant of a vault to one accessor: the vault key sealed to one of its key pairs.
struct VaultAccess {
  std::string VaultUUID;
  std::string AccessorType;  // "user" or "group"
  std::string AccessorUUID;
  std::uint32_t AccessVersion = 0;
  std::uint64_t ACL = 0;
  std::uint32_t LeaseTimeout = 0;
  std::uint32_t VaultKeySN = 0;
  std::string EncryptedBy;  // key id of the public key that sealed the vault key
  jwk::JwkMessage EncVaultKey;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaultUuid", &VaultAccess::VaultUUID),
                        json::Field("accessorType", &VaultAccess::AccessorType),
                        json::Field("accessorUuid", &VaultAccess::AccessorUUID),
                        json::Field("accessVersion", &VaultAccess::AccessVersion, json::kOmitEmpty),
                        json::Field("acl", &VaultAccess::ACL),
                        json::Field("leaseTimeout", &VaultAccess::LeaseTimeout),
                        json::Field("vaultKeySN", &VaultAccess::VaultKeySN),
                        json::Field("encryptedBy", &VaultAccess::EncryptedBy),
                        json::Field("encVaultKey", &VaultAccess::EncVaultKey));
  }
};

// The body of a grant: the new access records under "vaultaccess".
struct VaultAccessRequest {
  std::vector<VaultAccess> Access;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("vaultaccess", &VaultAccessRequest::Access));
  }
};

// One event of the activity log.
struct AuditEvent {
  std::int64_t ID = 0;
  lmr::Time Time;
  std::string ActorUUID;
  std::string Action;
  std::string ObjectType;
  std::string ObjectUUID;
  std::string AuxInfo;
  std::string AuxUUID;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("eid", &AuditEvent::ID), json::Field("time", &AuditEvent::Time),
                        json::Field("actorUuid", &AuditEvent::ActorUUID),
                        json::Field("action", &AuditEvent::Action),
                        json::Field("objectType", &AuditEvent::ObjectType, json::kOmitEmpty),
                        json::Field("objectUuid", &AuditEvent::ObjectUUID, json::kOmitEmpty),
                        json::Field("auxInfo", &AuditEvent::AuxInfo, json::kOmitEmpty),
                        json::Field("auxUUID", &AuditEvent::AuxUUID, json::kOmitEmpty));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::VaultAccess);
LMR_JSON_CODEC(lmr::model::VaultAccessRequest);
LMR_JSON_CODEC(lmr::model::AuditEvent);
LMR_JSON_CODEC(std::optional<std::vector<lmr::model::AuditEvent>>);
