// Vaults, items, templates and files. A person reaches a vault through an access record of
// their own or of a group they belong to; nothing of a vault or its items is served without
// one. Attributes, overviews, details and files are kept exactly as the client sealed them.

#include "db/vaults.h"

#include <map>

#include "base64/base64.h"
#include "crypto/symmetrickey.h"
#include "db/files.h"
#include "db/items.h"
#include "events.h"
#include "fields.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "seal.h"
#include "server/model/vaultitem.h"
#include "server/model/vaultitemupdate.h"
#include "templates.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

Answer StaleVersion(std::int64_t current) {
  return Conflict("Conflict: the vault's content version is " + std::to_string(current));
}

}  // namespace

Answer Templates(Call&) { return Answer{200, TemplatesJson()}; }

Answer Vaults(Call& c) {
  auto uuids = ReachableVaults(c.store, c.session->user_uuid);
  if (!uuids) return Internal(uuids.error());
  std::string body = "[";
  for (std::size_t i = 0; i < uuids->size(); ++i) {
    auto rec = VaultRecordFor(c.store, c.session->user_uuid, (*uuids)[i], false);
    if (!rec) return Internal(rec.error());
    if (i > 0) body += ",";
    body += *rec;
  }
  body += "]";
  return Answer{200, body};
}

Answer GetVault(Call& c) {
  const std::string vault = c.Param(1);
  auto rec = VaultRecordFor(c.store, c.session->user_uuid, vault, c.WantsAttr("combined-access"));
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer CreateVault(Call& c) {
  auto in = ReadBody<model::Vault>(c);
  if (!in) return BadRequest("the body must be a vault record");
  const std::string uuid = in->UUID;
  if (!uuid::IsValidClientUUID(uuid)) return BadRequest("the vault needs a 26-character uuid");
  if (in->Type.empty()) return BadRequest("the vault needs a type");
  if (!in->EncAttrs || !IsPayload(*in->EncAttrs)) {
    return BadRequest("the vault needs sealed attributes");
  }

  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());
  std::vector<AccessGrant> grants;
  bool creator = false;
  for (model::VaultAccess entry : in->Access) {
    if (!IsAccessRecord(entry, uuid)) return BadRequest(kNotAccessRecord);
    auto known = AccessorInAccount(c.store, *account, entry.AccessorType, entry.AccessorUUID);
    if (!known) return Internal(known.error());
    if (!*known) return BadRequest("no " + entry.AccessorType + " " + entry.AccessorUUID + " here");
    entry.VaultUUID = uuid;
    creator =
        creator || (entry.AccessorType == "user" && entry.AccessorUUID == c.session->user_uuid);
    grants.push_back(
        AccessGrant{entry.AccessorType, entry.AccessorUUID, entry.ACL, json::Marshal(entry)});
  }
  // Without the creator's own record the vault would be unreachable from the start.
  if (!creator) return BadRequest("the access list needs a record for the creator");

  auto exists = db::VaultExists(c.store, uuid);
  if (!exists) return Internal(exists.error());
  if (*exists) return ErrorAnswer(409, 0, "a vault with this uuid exists already");

  const NewVault v{uuid, *account, in->Type, VaultBody(*in),
                   std::max<std::uint64_t>(1, in->AttrVersion)};
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = InsertVault(c.store, v, grants); !st) return st;
    return LogEvent(c.store, c, events::kCreate, events::kVault, uuid);
  });
  if (!done) return Internal(done.error());
  auto rec = VaultRecordFor(c.store, c.session->user_uuid, uuid, false);
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer DeleteVault(Call& c) {
  const std::string vault = c.Param(1);
  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = db::DeleteVault(c.store, vault); !st) return st;
    return LogEvent(c.store, c, events::kDelete, events::kVault, vault);
  });
  if (!done) return Internal(done.error());
  return Answer{200, "{}"};
}

Answer EmptyTrash(Call& c) {
  const std::string vault = c.Param(1);
  const Reach* reach = &c.vault;
  const std::optional<std::int64_t> asked = DecimalNumber(c.Param(2));
  if (!asked) return BadRequest("bad content version");
  if (*asked != reach->content_version) return StaleVersion(reach->content_version);
  std::int64_t version = reach->content_version;
  Status done = c.store.Atomically([&]() -> Status {
    auto emptied = db::EmptyTrash(c.store, vault);
    if (!emptied) return Fail(emptied.error());
    if (*emptied > 0) {
      if (Status st = db::BumpContentVersion(c.store, vault); !st) return st;
      ++version;
    }
    return LogEvent(c.store, c, events::kEmptyTrash, events::kVault, vault);
  });
  if (!done) return Internal(done.error());
  return Answer{200, "{\"contentVersion\":" + std::to_string(version) + "}"};
}

Answer ItemOverviews(Call& c) {
  const std::string vault = c.Param(1);
  const Reach* reach = &c.vault;
  auto rows = db::ItemsOfVault(c.store, vault);
  if (!rows) return Internal(rows.error());
  // The stored headers already are the records of the listing; they are joined as they are.
  std::string body = "{\"contentVersion\":" + std::to_string(reach->content_version);
  if (!rows->empty()) {
    body += ",\"items\":[";
    for (std::size_t i = 0; i < rows->size(); ++i) {
      if (i > 0) body += ",";
      body += (*rows)[i].body;
    }
    body += "]";
  }
  body += ",\"batchComplete\":true}";
  return Answer{200, body};
}

Answer GetItem(Call& c) {
  const std::string vault = c.Param(1);
  const Reach* reach = &c.vault;
  auto row = db::FindItem(c.store, vault, c.Param(2));
  if (!row) return Internal(row.error());
  if (!*row) return NotFound();
  model::VaultItemResponse answer;
  answer.ContentVersion = static_cast<std::uint32_t>(reach->content_version);
  if (Status st = json::UnmarshalInto((*row)->body, answer.Item); !st) return Internal(st.error());
  if ((*row)->enc_details) {
    auto details = json::Unmarshal<jwk::JwkMessage>(*(*row)->enc_details);
    if (!details) return Internal(details.error());
    answer.Item.EncDetails = std::move(*details);
  }
  return Answer{200, json::Marshal(answer)};
}

Answer UpdateItems(Call& c) {
  const std::string vault = c.Param(1);
  const Reach* reach = &c.vault;
  const std::optional<std::int64_t> sent = DecimalNumber(c.Param(2));
  if (!sent) return BadRequest("bad content version");
  // Items are written against the contents the client last saw; a stale version means someone
  // changed the vault since.
  if (*sent != reach->content_version) return StaleVersion(reach->content_version);
  auto list = ReadBody<std::vector<model::VaultItem>>(c);
  if (!list) return BadRequest("the body must be a list of items");
  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());

  model::UpdateVaultItemsResponse answer;
  auto& updated = answer.UpdatedItems;
  auto& failed = answer.FailedItems;
  Status done = c.store.Atomically([&]() -> Status {
    for (const model::VaultItem& item : *list) {
      const std::string& uuid = item.UUID;
      auto outcome = WriteItem(c.store, *account, c.session->user_uuid, *reach, vault, item);
      if (!outcome) return Fail(outcome.error());
      if (outcome->code != 0) {
        failed[uuid] = outcome->code;
      } else {
        updated[uuid] = static_cast<std::uint32_t>(outcome->version);
        const std::string_view action = item.Trashed == model::kTrashedYes ? events::kTrash
                                        : outcome->version <= 1            ? events::kCreate
                                                                           : events::kUpdate;
        if (Status st = LogEvent(c.store, c, action, events::kItem, uuid, vault); !st) return st;
      }
    }
    if (!updated.empty()) {
      return db::BumpContentVersion(c.store, vault);
    }
    return {};
  });
  if (!done) return Internal(done.error());
  answer.ContentVersion =
      static_cast<std::uint32_t>(reach->content_version + (updated.empty() ? 0 : 1));
  return Answer{200, json::Marshal(answer)};
}

Answer UploadFile(Call& c) {
  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());
  auto signing = crypto::NewRandomSymmetricKey();
  if (!signing) return Internal(signing.error());
  const std::string id = NewId();
  const std::string key_json = json::Marshal(*signing);
  if (Status st = db::InsertFile(
          c.store, {id, *account, c.session->user_uuid, key_json, base64::RawURLEncode(c.body),
                    static_cast<std::int64_t>(c.body.size()), NowText()});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, "{\"fileId\":\"" + id + "\",\"signingKey\":" + key_json + "}"};
}

Answer DownloadFileV1(Call& c) {
  const std::string id = c.Param(1);
  auto account = AccountOf(c.store, c.session->user_uuid);
  if (!account) return Internal(account.error());
  auto file = db::FileOfAccount(c.store, id, *account);
  if (!file) return Internal(file.error());
  if (!*file) return NotFound();
  // The uploader may fetch their file; anyone else needs to read an item that refers to it.
  if ((*file)->uploader_uuid != c.session->user_uuid) {
    auto vaults = db::VaultsReferringTo(c.store, id);
    if (!vaults) return Internal(vaults.error());
    bool readable = false;
    for (const std::string& v : *vaults) {
      auto reach = ReachOf(c.store, c.session->user_uuid, v);
      if (!reach) return Internal(reach.error());
      readable = readable || reach->CanRead();
    }
    if (!readable) return NotFound();
  }
  auto bytes = base64::RawURLDecodeStrict((*file)->data);
  if (!bytes) return Internal(bytes.error());
  return Answer{200, std::string(bytes->begin(), bytes->end()), "application/octet-stream"};
}

Answer DownloadFileV2(Call& c) {
  const std::string vault = c.Param(1), item = c.Param(2), id = c.Param(3);
  auto data = db::FileDataOfItem(c.store, id, vault, item);
  if (!data) return Internal(data.error());
  if (!*data) return NotFound();
  auto bytes = base64::RawURLDecodeStrict(**data);
  if (!bytes) return Internal(bytes.error());
  return Answer{200, std::string(bytes->begin(), bytes->end()), "application/octet-stream"};
}

}  // namespace lmr::devserver
