// Documents: the encrypted file stored apart from its item, uploaded and downloaded as raw
// bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "local/fwd.h"
#include "server/model/fwd.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::action {

// The template of document items.
inline constexpr std::string_view kDocumentTemplateUUID = "006";

// Base64 text in either alphabet, with or without padding, in the unpadded URL-safe form.
std::string NormalizeBase64URL(std::string_view text);

class Client;

// POST of the sealed file contents as an octet stream.
Result<model::PostFileResponse> Upload(Client& client, std::string_view data);
// Fetches the document's file, checks its integrity hash and opens it with the document key.
Result<SecretBytes> Download(Client& client, const local::DecryptedVault& vault,
                             const local::DecryptedVaultItem& item);
// The document items of the vaults the query names (every vault when empty).
Result<std::vector<local::DecryptedVaultItem>> GetDocuments(Client& client,
                                                            std::string_view vault_query);

}  // namespace lmr::action
