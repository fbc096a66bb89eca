/*
 * Works out which files an item refers to and signs a reference for each. FileReferencesForItem
 * looks for a file id and signing key in the item's overview and, for documents, in its details,
 * and passes them with the item's UUID and version to FileReferenceForFile. The first error ends
 * the call, so a caller gets the whole list or none of it.
 */
#include "local/filereferences.h"

#include <openssl/evp.h>

#include <array>
#include <string>

#include "base64/base64.h"
#include "server/model/item.h"

namespace lmr::local {

Result<model::FileReference> FileReferenceForFile(std::string_view file_id,
                                                  const crypto::SymmetricKey& signing_key,
                                                  std::string_view item_uuid,
                                                  std::uint32_t item_version) {
  // The fields are joined without separators, so KID "k", file "f1", item "abc" and version 12
  // sign "kf1abc12". Changing the order or the decimal form changes the MAC.
  std::string message = signing_key.KID;
  message += file_id;
  message += item_uuid;
  message += std::to_string(item_version);

  SecretBytes key = signing_key.RawKey();
  static const std::uint8_t kEmpty = 0;  // EVP wants a pointer even for an empty key
  std::array<std::uint8_t, 32> mac{};
  std::size_t mac_len = 0;
  // The length check matters because the whole 32-byte array is encoded below.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &kEmpty : key.data(),
                key.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                mac.data(), mac.size(), &mac_len) == nullptr ||
      mac_len != mac.size()) {
    return Fail("HMAC computation failed");
  }
  return model::FileReference{std::string(file_id), base64::RawURLEncode(mac)};
}

Result<std::vector<model::FileReference>> FileReferencesForItem(const DecryptedVaultItem& item) {
  std::vector<model::FileReference> refs;

  auto overview = item.StrongOverview();
  if (!overview) return Fail(overview.error());
  if (overview->Icons && overview->Icons->Details) {
    const auto& icon = *overview->Icons->Details;
    // An icon lacking a file id or key is skipped, not treated as an error.
    if (!icon.FileID.empty() && icon.SigningKey) {
      auto ref = FileReferenceForFile(icon.FileID, *icon.SigningKey, item.UUID, item.ItemVersion);
      if (!ref) return Fail(ref.error());
      refs.push_back(std::move(*ref));
    }
  }

  if (item.TemplateUUID == model::kDocumentTemplateUUID) {
    model::DocumentItem document;
    if (Status st = json::Read(*item.Details, document); !st) return Fail(st.error());
    const auto& attrs = document.Attributes;
    if (attrs.SigningKey) {
      auto ref =
          FileReferenceForFile(attrs.DocumentID, *attrs.SigningKey, item.UUID, item.ItemVersion);
      if (!ref) return Fail(ref.error());
      refs.push_back(std::move(*ref));
    }
  }
  return refs;
}

}  // namespace lmr::local
