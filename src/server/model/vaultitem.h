// An item as it travels: a plain header and two JSON documents sealed with the vault key, the
// overview (what lists show and queries match) and the details (the item's content).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/jwk/message.h"
#include "json/json.h"
#include "server/model/fwd.h"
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
    return json::Fields(json::Field("fileId", &FileReference::FileID),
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
    return json::Fields(json::Field("uuid", &VaultItem::UUID),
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
// `ItemList` is the vector of items, or what takes them one at a time as they are read
// (json::EachOf, see ReadListing). VaultItemsResponse, in server/model/fwd.h, is the listing
// read whole.
template <class ItemList>
struct VaultItemsResponseOf {
  std::uint32_t ContentVersion = 0;
  ItemList Items;
  std::vector<std::string> DeletedItemUuids;
  bool BatchComplete = false;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("contentVersion", &VaultItemsResponseOf::ContentVersion),
        json::Field("items", &VaultItemsResponseOf::Items, json::kOmitEmpty),
        json::Field("deletedItemUuids", &VaultItemsResponseOf::DeletedItemUuids, json::kOmitEmpty),
        json::Field("batchComplete", &VaultItemsResponseOf::BatchComplete));
  }
};

// Reads a listing as Unmarshal<VaultItemsResponse> would, handing its items to `take` one by
// one as they are read. An error of `take` ends the handing, not the reading: a listing that
// does not read fails as such, as if read whole before any item was taken; else the result is
// the first error of `take`. One that gives its items twice, differently, is refused (the whole
// reading keeps the second, and items of the first were handed).
Status ReadListing(std::string_view text, const std::function<Status(VaultItem& item)>& take);

// The single-item fetch: the item with its details.
struct VaultItemResponse {
  std::uint32_t ContentVersion = 0;
  VaultItem Item;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("contentVersion", &VaultItemResponse::ContentVersion),
                        json::Field("item", &VaultItemResponse::Item));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::FileReference);
LMR_JSON_CODEC(lmr::model::VaultItem);
LMR_JSON_CODEC(lmr::model::VaultItemResponse);
LMR_JSON_CODEC(lmr::model::VaultItemsResponse);
