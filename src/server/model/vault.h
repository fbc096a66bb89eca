// A vault as it travels: plain header fields, the attributes sealed with the vault key, and the
// access records that carry the vault key sealed to the caller's key sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "json/json.h"
#include "server/model/vaultaccess.h"
#include "util/time.h"

namespace lmr::model {

// Vault types.
inline constexpr std::string_view kVaultTypePersonal = "P";
inline constexpr std::string_view kVaultTypeUserCreated = "U";
inline constexpr std::string_view kVaultTypeTransfer = "T";

// The attribute that asks for the caller's combined access record with a vault.
inline constexpr std::string_view kCombinedAccessAttr = "combined-access";

struct Vault {
  std::string UUID;
  std::string Type;
  Time CreatedAt;
  Time UpdatedAt;
  std::uint32_t AttrVersion = 0;
  std::uint32_t ContentVersion = 0;
  std::optional<jwk::JwkMessage> EncAttrs;
  std::vector<json::Box> ArchivedKeys;  // passed through, never interpreted
  std::uint32_t ActiveItemCount = 0;
  std::uint64_t ClientAccess = 0;
  std::vector<std::string> UserUUIDs;
  std::vector<std::string> GroupUUIDs;
  std::uint32_t AccessorCount = 0;
  std::vector<VaultAccess> Access;
  std::optional<VaultAccess> CombinedAccess;
  std::vector<AuditEvent> Activities;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &Vault::UUID), json::Field("type", &Vault::Type),
                        json::Field("createdAt", &Vault::CreatedAt),
                        json::Field("updatedAt", &Vault::UpdatedAt),
                        json::Field("attrVersion", &Vault::AttrVersion),
                        json::Field("contentVersion", &Vault::ContentVersion),
                        json::Field("encAttrs", &Vault::EncAttrs),
                        json::Field("archivedKeys", &Vault::ArchivedKeys, json::kOmitEmpty),
                        json::Field("activeItemCount", &Vault::ActiveItemCount),
                        json::Field("clientAccess", &Vault::ClientAccess),
                        json::Field("userUUIDs", &Vault::UserUUIDs, json::kOmitEmpty),
                        json::Field("groupUUIDs", &Vault::GroupUUIDs, json::kNullIfEmpty),
                        json::Field("accessorCount", &Vault::AccessorCount, json::kOmitEmpty),
                        json::Field("access", &Vault::Access, json::kOmitEmpty),
                        json::Field("combinedAccess", &Vault::CombinedAccess, json::kOmitEmpty),
                        json::Field("activities", &Vault::Activities, json::kOmitEmpty));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::Vault);
LMR_JSON_CODEC(std::vector<lmr::model::Vault>);
