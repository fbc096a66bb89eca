// The answer of an item update: which items the service wrote and which it refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto/symmetrickey.h"
#include "json/json.h"

namespace lmr::model {

struct UpdateVaultItemsResponse {
  std::uint32_t ContentVersion = 0;
  std::map<std::string, std::uint32_t> UpdatedItems;
  std::map<std::string, std::int64_t> FailedItems;  // item UUID to failure code

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("contentVersion", &UpdateVaultItemsResponse::ContentVersion),
        json::Field("updatedItems", &UpdateVaultItemsResponse::UpdatedItems, json::kOmitEmpty),
        json::Field("failedItems", &UpdateVaultItemsResponse::FailedItems, json::kOmitEmpty));
  }

  std::vector<std::string> UpdatedUUIDs() const {
    std::vector<std::string> out;
    for (const auto& [uuid, version] : UpdatedItems) out.push_back(uuid);
    return out;
  }
  std::vector<std::string> FailedUUIDs() const {
    std::vector<std::string> out;
    for (const auto& [uuid, code] : FailedItems) out.push_back(uuid);
    return out;
  }
};

// The answer of a file upload: the service's id of the stored file and the key that signs
// the item's reference to it.
struct PostFileResponse {
  std::string FileID;
  std::optional<crypto::SymmetricKey> SigningKey;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("fileId", &PostFileResponse::FileID),
                        json::Field("signingKey", &PostFileResponse::SigningKey));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::UpdateVaultItemsResponse);
LMR_JSON_CODEC(lmr::model::PostFileResponse);
