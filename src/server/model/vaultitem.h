// An item as it travels: a plain header and two JSON documents sealed with the vault key, the
// overview (what lists show and queries match) and the details (the item's content).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "crypto/jwk/message.h"
#include "json/json.h"
#include "util/time.h"

namespace lmr::model {

// Values of an item's "trashed".
inline constexpr std::string_view kTrashedNo = "N";
inline constexpr std::string_view kTrashedYes = "Y";

// One file an item refers to, with a signature that binds it to the item and its version.
struct FileReference {
  std::string FileID;
  std::string Signature;  // unpadded base64url

  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("fileId", &FileReference::FileID),
                           json::Field("signature", &FileReference::Signature));
  }
};

struct VaultItem {
  std::string UUID;
  std::string TemplateUuid;
  std::uint32_t FaveIndex = 0;
  std::string Scope;
  std::string Trashed;
  Time CreatedAt;
  Time UpdatedAt;
  std::string ChangerUuid;
  std::uint32_t ItemVersion = 0;
  std::string EncryptedBy;  // key id of the vault key
  std::vector<FileReference> FileReferences;
  std::optional<jwk::JwkMessage> EncOverview;
  std::optional<jwk::JwkMessage> EncDetails;  // only the single-item fetch carries it

  static constexpr auto JsonFields() {
    return std::make_tuple(
        json::Field("uuid", &VaultItem::UUID),
        json::Field("templateUuid", &VaultItem::TemplateUuid),
        json::Field("faveIndex", &VaultItem::FaveIndex, json::kOmitEmpty),
        json::Field("scope", &VaultItem::Scope, json::kOmitEmpty),
        json::Field("trashed", &VaultItem::Trashed, json::kOmitEmpty),
        json::Field("createdAt", &VaultItem::CreatedAt),
        json::Field("updatedAt", &VaultItem::UpdatedAt),
        json::Field("changerUuid", &VaultItem::ChangerUuid, json::kOmitEmpty),
        json::Field("itemVersion", &VaultItem::ItemVersion),
        json::Field("encryptedBy", &VaultItem::EncryptedBy),
        json::Field("fileReferences", &VaultItem::FileReferences, json::kOmitEmpty),
        json::Field("encOverview", &VaultItem::EncOverview),
        json::Field("encDetails", &VaultItem::EncDetails, json::kOmitEmpty));
  }
};

// The overview listing of one vault. Only `items` is used; further batches are never asked for.
struct VaultItemsResponse {
  std::uint32_t ContentVersion = 0;
  std::vector<VaultItem> Items;
  std::vector<std::string> DeletedItemUuids;
  bool BatchComplete = false;

  static constexpr auto JsonFields() {
    return std::make_tuple(
        json::Field("contentVersion", &VaultItemsResponse::ContentVersion),
        json::Field("items", &VaultItemsResponse::Items, json::kOmitEmpty),
        json::Field("deletedItemUuids", &VaultItemsResponse::DeletedItemUuids, json::kOmitEmpty),
        json::Field("batchComplete", &VaultItemsResponse::BatchComplete));
  }
};

// The single-item fetch: the item with its details.
struct VaultItemResponse {
  std::uint32_t ContentVersion = 0;
  VaultItem Item;

  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("contentVersion", &VaultItemResponse::ContentVersion),
                           json::Field("item", &VaultItemResponse::Item));
  }
};

}  // namespace lmr::model
