// Documents: the encrypted file stored apart from its item, uploaded and downloaded as raw
// bytes.
#pragma once

#include <string>
#include <string_view>

namespace lmr::action {

// The template of document items.
inline constexpr std::string_view kDocumentTemplateUUID = "006";

// Base64 text in either alphabet, with or without padding, in the unpadded URL-safe form.
std::string NormalizeBase64URL(std::string_view text);

}  // namespace lmr::action
