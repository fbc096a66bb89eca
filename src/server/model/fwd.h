// The records by name only, for headers that pass them around without reading them: such a
// header need not include a record's definition, so a change to one record recompiles the files
// that use it, not every file that names it.
#pragma once

#include <vector>

namespace lmr::model {

enum class AccountAttr : int;
enum class GroupAttr : int;
enum class UserAttr : int;

struct AccountInfo;
struct AccountOverview;
struct AuditEvent;
struct AuthRegistration;
struct CustomItem;
struct EncryptedKeySet;
struct EncryptedKeySets;
struct GetAuthResponse;
struct Group;
struct GroupMembership;
struct PartialUser;
struct Person;
struct PostFileResponse;
struct Templates;
struct TransferableKeys;
struct TransferCompletionKeys;
struct UpdateVaultItemsResponse;
struct User;
struct Vault;
struct VaultAccess;
struct VaultItem;

template <class ItemList>
struct VaultItemsResponseOf;
// The overview listing of one vault, read whole.
using VaultItemsResponse = VaultItemsResponseOf<std::vector<VaultItem>>;

}  // namespace lmr::model
