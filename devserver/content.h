// Vaults, groups, items and documents made the way a client makes them: vault keys and group
// key sets sealed to their holders' public keys, attributes, overviews and details sealed with
// the vault key, files sealed with their own keys. Only the resulting ciphertext is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/jwk/rsaoaep.h"
#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "json/value.h"
#include "store.h"
#include "util/error.h"
#include "vaultstore.h"

namespace lmr::devserver {

// Who a new vault is granted to: a person or a group and the public key its key is sealed to.
struct Accessor {
  std::string type;  // "user" or "group"
  std::string uuid;
  jwk::PubKeyMsg pub_key;
  std::uint64_t acl = kACLAll;
};

// A vault as its maker holds it: its key in the clear, which the store never sees.
struct MadeVault {
  std::string uuid;
  crypto::SymmetricKey key;
  std::string writer_uuid;  // the person whose rights the items are written with
};

struct ItemSpec {
  std::string template_uuid;
  std::string title;
  std::string ainfo;
  std::vector<std::pair<std::string, std::string>> urls;  // label, URL; the first is the url
  std::vector<std::string> tags;
  json::Value details = json::Value::object();
  bool trashed = false;
};

// What a new group is, and the role its members get.
struct GroupSpec {
  std::string type = "U";
  std::string name;
  std::string desc;
  std::uint64_t permissions = 0;
  std::string role = "R";
};

// A group as its maker holds it.
struct MadeGroup {
  std::string uuid;
  Accessor accessor;  // the group as an accessor of vaults, with full rights
};

class ContentWriter {
 public:
  explicit ContentWriter(Store& store, std::string account_uuid)
      : store_(store), account_(std::move(account_uuid)) {}

  // A vault of `type` whose key is sealed to every accessor; its items are written with the
  // rights of `writer_uuid`, a person who reaches it.
  Result<MadeVault> AddVault(const std::string& type, const std::string& name,
                             const std::string& desc, const std::vector<Accessor>& accessors,
                             const std::string& writer_uuid);
  // A group whose fresh key set is sealed to each member's public key and, so that the account
  // can recover it, to the recovery group's key `recovery`; the recovery group itself, having
  // no one above it, seals it to itself. Without either, the record holds no recoverable copy.
  Result<MadeGroup> AddGroup(const GroupSpec& spec, const std::vector<Accessor>& members,
                             const std::optional<jwk::PubKey>& recovery = std::nullopt);
  // One item; answers its uuid.
  Result<std::string> AddItem(const MadeVault& vault, const ItemSpec& spec);
  // A document item with its file stored as an upload would store it; answers the item uuid.
  Result<std::string> AddDocument(const MadeVault& vault, const std::string& title,
                                  const std::string& file_name, const std::string& contents,
                                  const std::vector<std::string>& tags, bool trashed = false);

 private:
  Store& store_;
  std::string account_;
};

// Login details: user name and password fields, and sections.
json::Value LoginDetails(const std::string& username, const std::string& password,
                         const json::Value& sections = json::Value::array(),
                         const std::string& notes = "");
// One section of details; fields are (kind, name, title, value).
json::Value Section(const std::string& name, const std::string& title,
                    const std::vector<std::vector<std::string>>& fields);

}  // namespace lmr::devserver
