// Items opened with their vault's key: the overview and details held as generic JSON objects
// (so keys written by other clients survive a rewrite), their typed readings, query matching
// and sealing an item again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "local/fwd.h"
#include "server/model/fwd.h"
#include "util/error.h"
#include "util/time.h"

namespace lmr::local {

struct DecryptedItemURL {
  std::string L;  // label
  std::string U;  // the URL text

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("l", &DecryptedItemURL::L),
                        json::Field("u", &DecryptedItemURL::U));
  }
};

struct DecryptedVaultItemIconsDetails {
  std::string FileID;
  std::string Nonce;
  crypto::SymmetricKey EncryptionKey;
  std::optional<crypto::SymmetricKey> SigningKey;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("fileId", &DecryptedVaultItemIconsDetails::FileID),
        json::Field("nonce", &DecryptedVaultItemIconsDetails::Nonce),
        json::Field("encryptionKey", &DecryptedVaultItemIconsDetails::EncryptionKey),
        json::Field("signingKey", &DecryptedVaultItemIconsDetails::SigningKey, json::kOmitEmpty));
  }
};

struct DecryptedVaultItemIcons {
  std::optional<DecryptedVaultItemIconsDetails> Details;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("details", &DecryptedVaultItemIcons::Details, json::kOmitEmpty));
  }
};

// The typed reading of an overview.
struct DecryptedVaultItemOverview {
  std::string Title;
  std::optional<DecryptedVaultItemIcons> Icons;
  std::string Ainfo;  // the secondary text
  std::string URL;
  std::vector<DecryptedItemURL> URLs;
  std::vector<std::string> Tags;
  std::string Scope;
  double PS = 0;
  std::string Q9UserUUID;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("title", &DecryptedVaultItemOverview::Title),
        json::Field("icons", &DecryptedVaultItemOverview::Icons, json::kOmitEmpty),
        json::Field("ainfo", &DecryptedVaultItemOverview::Ainfo),
        json::Field("url", &DecryptedVaultItemOverview::URL, json::kOmitEmpty),
        json::Field("URLs", &DecryptedVaultItemOverview::URLs, json::kOmitEmpty),
        json::Field("tags", &DecryptedVaultItemOverview::Tags, json::kOmitEmpty),
        json::Field("scope", &DecryptedVaultItemOverview::Scope, json::kOmitEmpty),
        json::Field("ps", &DecryptedVaultItemOverview::PS, json::kOmitEmpty),
        json::Field("q9UserUUID", &DecryptedVaultItemOverview::Q9UserUUID, json::kOmitEmpty));
  }
};

// An item with its overview and (when fetched) details open; also what the item commands
// print.
struct DecryptedVaultItem {
  std::string UUID;
  std::string TemplateUUID;
  std::uint32_t FaveIndex = 0;
  std::string Scope;
  std::string Trashed;
  Time CreatedAt;
  Time UpdatedAt;
  std::string ChangerUUID;
  std::uint32_t ItemVersion = 0;
  std::string VaultUUID;   // the vault it was read from or written to
  json::WipedBox Details;  // a generic object, or null when absent; it holds the secrets
  json::Box Overview;      // a generic object, or null when absent

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &DecryptedVaultItem::UUID),
        json::Field("templateUuid", &DecryptedVaultItem::TemplateUUID, json::kOmitEmpty),
        json::Field("faveIndex", &DecryptedVaultItem::FaveIndex, json::kOmitEmpty),
        json::Field("scope", &DecryptedVaultItem::Scope, json::kOmitEmpty),
        json::Field("trashed", &DecryptedVaultItem::Trashed, json::kOmitEmpty),
        json::Field("createdAt", &DecryptedVaultItem::CreatedAt),
        json::Field("updatedAt", &DecryptedVaultItem::UpdatedAt),
        json::Field("changerUuid", &DecryptedVaultItem::ChangerUUID, json::kOmitEmpty),
        json::Field("itemVersion", &DecryptedVaultItem::ItemVersion, json::kOmitEmpty),
        json::Field("vaultUuid", &DecryptedVaultItem::VaultUUID),
        json::Field("details", &DecryptedVaultItem::Details, json::kOmitEmpty),
        json::Field("overview", &DecryptedVaultItem::Overview));
  }

  // Parses the bytes as a JSON object and keeps it as the overview.
  Status SetOverviewData(std::string_view json_text);
  // Takes details as JSON or as the base64url text of JSON (padding optional) and keeps them
  // when they are an object. Malformed plain JSON is reported with the decoder's error.
  Status SetDetailsData(std::string_view data);
  // The typed overview, read afresh from Overview on every call.
  Result<DecryptedVaultItemOverview> StrongOverview() const;
  // The notes and sections of the details.
  Result<model::CustomItem> ToLmrItem() const;
  // Whether a query names this item by title, secondary text and title, or web domain. The
  // UUID test belongs to the caller.
  bool Match(std::string_view query) const;
  // Seals overview and details with the vault key and adds the item's file references.
  Result<model::VaultItem> Encrypt(const crypto::SymmetricKey& vault_key) const;
};

// A new item: the three identifiers, both times now, nothing else.
DecryptedVaultItem NewDecryptedVaultItem(std::string uuid, std::string vault_uuid,
                                         std::string template_uuid);
// Opens an item record of `vault` with the vault key; the details only when the record
// carries them.
Result<DecryptedVaultItem> DecryptVaultItem(const model::VaultItem& item,
                                            const DecryptedVault& vault);
// The same with an opener of the vault key, for the many items of one listing.
Result<DecryptedVaultItem> DecryptVaultItem(const model::VaultItem& item,
                                            const DecryptedVault& vault, crypto::Opener& opener);

// The items that a single-item lookup may return without the Trash: "trashed" exactly "N".
std::vector<DecryptedVaultItem> ItemsInUse(std::vector<DecryptedVaultItem> items);
// Whether a listing without the Trash leaves the item out: "trashed" exactly "Y".
bool HiddenOutsideTrash(const DecryptedVaultItem& item);

}  // namespace lmr::local

LMR_JSON_CODEC(lmr::local::DecryptedItemURL);
LMR_JSON_CODEC(lmr::local::DecryptedVaultItemIconsDetails);
LMR_JSON_CODEC(lmr::local::DecryptedVaultItemIcons);
LMR_JSON_CODEC(lmr::local::DecryptedVaultItemOverview);
LMR_JSON_CODEC(lmr::local::DecryptedVaultItem);
