// The file references that accompany an item when it is written: each binds a file to the
// item's UUID and version with the file's signing key.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "crypto/symmetrickey.h"
#include "local/decryptedvaultitem.h"
#include "server/model/vaultitem.h"
#include "util/error.h"

namespace lmr::local {

// The reference to `file_id`, signed with HMAC-SHA256 under the signing key over its key id,
// the file id, the item UUID and the item version in decimal.
Result<model::FileReference> FileReferenceForFile(std::string_view file_id,
                                                  const crypto::SymmetricKey& signing_key,
                                                  std::string_view item_uuid,
                                                  std::uint32_t item_version);

// The references of an item: its custom icon's file, then a document's file, each only when it
// carries a signing key. May be empty.
Result<std::vector<model::FileReference>> FileReferencesForItem(const DecryptedVaultItem& item);

}  // namespace lmr::local
