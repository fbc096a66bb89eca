// The decrypted views by name only, for headers that pass them around without reading them.
#pragma once

namespace lmr::local {

struct DecryptedVault;
struct DecryptedVaultItem;

}  // namespace lmr::local
