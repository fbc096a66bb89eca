// Documents: the encrypted file stored apart from its item, uploaded and downloaded as raw
// bytes, and the listing of document items.
#pragma once

#include <string_view>
#include <vector>

#include "crypto/keyset.h"
#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "log/log.h"
#include "server/model/vaultitemupdate.h"
#include "server/session/session.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::action {

// The template of document items.
inline constexpr std::string_view kDocumentTemplateUUID = "006";

// Stores the already encrypted file bytes as they are.
Result<model::PostFileResponse> Upload(const log::LMRLogger& logger,
                                       const session::LmrSession& session, std::string_view data);

// Fetches the stored file of a fully fetched document item, checks its integrity hash and
// opens it with the file key from the item's details.
Result<SecretBytes> Download(const log::LMRLogger& logger, const session::LmrSession& session,
                             const local::DecryptedVault& vault,
                             const local::DecryptedVaultItem& item);

// The items of the document template in the vault that `vault_query` names, or in every vault
// when it is empty, in search order; the search's own errors when nothing matches at all.
Result<std::vector<local::DecryptedVaultItem>> GetDocuments(const log::LMRLogger& logger,
                                                            const session::LmrSession& session,
                                                            std::string_view vault_query);

// Base64 text in either alphabet, with or without padding, in the unpadded URL-safe form.
std::string NormalizeBase64URL(std::string_view text);

}  // namespace lmr::action
