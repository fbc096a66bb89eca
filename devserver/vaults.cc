// Vaults, items, templates and files. A person reaches a vault through an access record of
// their own or of a group they belong to; nothing of a vault or its items is served without
// one (the route table checks the rights a route needs). Attributes, overviews, details and
// files are kept exactly as the client sealed them.

#include "base64/base64.h"
#include "crypto/symmetrickey.h"
#include "events.h"
#include "fields.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "records.h"
#include "server/model/vaultitem.h"
#include "server/model/vaultitemupdate.h"
#include "templates.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {
namespace {

// Items are written against the contents the client last saw: a version in the path (its
// second group) other than the stored one means someone changed the vault since.
std::optional<Answer> StaleVersion(const Call& c) {
  const std::optional<std::int64_t> sent = DecimalNumber(c.Param(2));
  if (!sent) return BadRequest("bad content version");
  const std::uint32_t current = c.vault.vault->ContentVersion;
  if (*sent == current) return std::nullopt;
  return Conflict("Conflict: the vault's content version is " + std::to_string(current));
}

// The stored bytes of a file, as they were uploaded.
Answer FileBytes(const std::string& data) {
  auto bytes = base64::RawURLDecodeStrict(data);
  if (!bytes) return Internal(bytes.error());
  return Answer{200, std::string(bytes->begin(), bytes->end()), "application/octet-stream"};
}

}  // namespace

Answer Templates(Call&) { return Answer{200, TemplatesJson()}; }

Answer Vaults(Call& c) {
  auto uuids = ReachableVaults(c.store, c.me.UUID);
  if (!uuids) return Internal(uuids.error());
  std::string body = "[";
  for (const std::string& uuid : *uuids) {
    auto reach = ReachOf(c.store, c.me.UUID, uuid);
    if (!reach) return Internal(reach.error());
    auto rec = VaultRecordFor(c.store, *reach, false);
    if (!rec) return Internal(rec.error());
    body += (body.size() > 1 ? "," : "") + *rec;
  }
  return Answer{200, body + "]"};
}

Answer GetVault(Call& c) {
  auto rec = VaultRecordFor(c.store, c.vault, c.WantsAttr("combined-access"));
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
  std::vector<model::VaultAccess> grants;
  bool creator = false;
  for (model::VaultAccess entry : in->Access) {
    if (!IsAccessRecord(entry, uuid)) return BadRequest(kNotAccessRecord);
    auto known =
        AccessorInAccount(c.store, c.me.AccountUUID, entry.AccessorType, entry.AccessorUUID);
    if (!known) return Internal(known.error());
    if (!*known) return BadRequest("no " + entry.AccessorType + " " + entry.AccessorUUID + " here");
    entry.VaultUUID = uuid;
    creator = creator || (entry.AccessorType == "user" && entry.AccessorUUID == c.me.UUID);
    grants.push_back(std::move(entry));
  }
  // Without the creator's own record the vault would be unreachable from the start.
  if (!creator) return BadRequest("the access list needs a record for the creator");
  auto exists = FindVault(c.store, uuid);
  if (!exists) return Internal(exists.error());
  if (*exists) return ErrorAnswer(409, 0, "a vault with this uuid exists already");

  Status done = c.store.Atomically([&]() -> Status {
    if (Status st = InsertVault(c.store, NewVault(std::move(*in), c.me.AccountUUID), grants); !st) {
      return st;
    }
    return LogEvent(c, events::kCreate, events::kVault, uuid);
  });
  if (!done) return Internal(done.error());
  auto reach = ReachOf(c.store, c.me.UUID, uuid);
  if (!reach) return Internal(reach.error());
  auto rec = VaultRecordFor(c.store, *reach, false);
  if (!rec) return Internal(rec.error());
  return Answer{200, *rec};
}

Answer DeleteVault(Call& c) {
  const std::string vault = c.Param(1);
  Status done = c.store.Atomically([&]() -> Status {
    for (const char* sql :
         {"DELETE FROM items WHERE vault_uuid = ?", "DELETE FROM vault_access WHERE vault_uuid = ?",
          "DELETE FROM vaults WHERE uuid = ?"}) {
      if (Status st = c.store.Run(sql, {vault}); !st) return st;
    }
    return LogEvent(c, events::kDelete, events::kVault, vault);
  });
  if (!done) return Internal(done.error());
  return Answer{200, "{}"};
}

Answer EmptyTrash(Call& c) {
  if (auto stale = StaleVersion(c)) return *stale;
  const std::string vault = c.Param(1);
  std::uint32_t version = c.vault.vault->ContentVersion;
  Status done = c.store.Atomically([&]() -> Status {
    auto emptied = c.store.Exec(
        "DELETE FROM items WHERE vault_uuid = ? AND json_extract(body, '$.trashed') = 'Y'",
        {vault});
    if (!emptied) return Fail(emptied.error());
    if (*emptied > 0) {
      if (Status st = BumpVersion(c.store, vault, &StoredVault::ContentVersion); !st) return st;
      ++version;
    }
    return LogEvent(c, events::kEmptyTrash, events::kVault, vault);
  });
  if (!done) return Internal(done.error());
  return Answer{200, "{\"contentVersion\":" + std::to_string(version) + "}"};
}

Answer ItemOverviews(Call& c) {
  auto headers = c.store.QueryTexts("SELECT body FROM items WHERE vault_uuid = ? ORDER BY rowid",
                                    {c.Param(1)});
  if (!headers) return Internal(headers.error());
  // The stored headers already are the records of the listing; they are joined as they are.
  std::string body = "{\"contentVersion\":" + std::to_string(c.vault.vault->ContentVersion);
  if (!headers->empty()) {
    body += ",\"items\":[";
    for (std::size_t i = 0; i < headers->size(); ++i) {
      if (i > 0) body += ",";
      body += (*headers)[i];
    }
    body += "]";
  }
  return Answer{200, body + ",\"batchComplete\":true}"};
}

Answer GetItem(Call& c) {
  auto row = c.store.Query("SELECT body, details FROM items WHERE vault_uuid = ? AND uuid = ?",
                           {c.Param(1), c.Param(2)});
  if (!row) return Internal(row.error());
  if (row->empty()) return NotFound();
  model::VaultItemResponse answer;
  answer.ContentVersion = c.vault.vault->ContentVersion;
  if (Status st = json::UnmarshalInto(row->front()[0], answer.Item); !st) {
    return Internal(st.error());
  }
  auto details = json::Unmarshal<jwk::JwkMessage>(row->front()[1]);
  if (!details) return Internal(details.error());
  answer.Item.EncDetails = std::move(*details);
  return Answer{200, json::Marshal(answer)};
}

Answer UpdateItems(Call& c) {
  if (auto stale = StaleVersion(c)) return *stale;
  auto list = ReadBody<std::vector<model::VaultItem>>(c);
  if (!list) return BadRequest("the body must be a list of items");
  const std::string vault = c.Param(1);
  model::UpdateVaultItemsResponse answer;
  auto& updated = answer.UpdatedItems;
  Status done = c.store.Atomically([&]() -> Status {
    for (const model::VaultItem& item : *list) {
      auto outcome = WriteItem(c.store, c.me.AccountUUID, c.me.UUID, c.vault, item);
      if (!outcome) return Fail(outcome.error());
      if (outcome->code != 0) {
        answer.FailedItems[item.UUID] = outcome->code;
        continue;
      }
      updated[item.UUID] = static_cast<std::uint32_t>(outcome->version);
      const char* action = item.Trashed == model::kTrashedYes ? events::kTrash
                           : outcome->version <= 1            ? events::kCreate
                                                              : events::kUpdate;
      if (Status st = LogEvent(c, action, events::kItem, item.UUID, vault); !st) return st;
    }
    if (updated.empty()) return {};
    return BumpVersion(c.store, vault, &StoredVault::ContentVersion);
  });
  if (!done) return Internal(done.error());
  answer.ContentVersion = c.vault.vault->ContentVersion + (updated.empty() ? 0 : 1);
  return Answer{200, json::Marshal(answer)};
}

Answer UploadFile(Call& c) {
  auto signing = crypto::NewRandomSymmetricKey();
  if (!signing) return Internal(signing.error());
  const std::string id = NewId();
  const StoredFile file{c.me.UUID, *signing, static_cast<std::int64_t>(c.body.size()), NowText()};
  if (Status st =
          c.store.Run("INSERT INTO files (id, account_uuid, body, data) VALUES (?, ?, ?, ?)",
                      {id, c.me.AccountUUID, json::Marshal(file), base64::RawURLEncode(c.body)});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, "{\"fileId\":\"" + id + "\",\"signingKey\":" + json::Marshal(*signing) + "}"};
}

Answer DownloadFileV1(Call& c) {
  const std::string id = c.Param(1);
  auto row = c.store.Query("SELECT body, data FROM files WHERE id = ? AND account_uuid = ?",
                           {id, c.me.AccountUUID});
  if (!row) return Internal(row.error());
  if (row->empty()) return NotFound();
  auto file = json::Unmarshal<StoredFile>(row->front()[0]);
  if (!file) return Internal(file.error());
  // The uploader may fetch their file; anyone else needs to read an item that refers to it.
  if (file->uploader_uuid != c.me.UUID) {
    auto vaults = c.store.QueryTexts(
        "SELECT DISTINCT i.vault_uuid FROM items i, json_each(i.body, '$.fileReferences') r "
        "WHERE json_extract(r.value, '$.fileId') = ?",
        {id});
    if (!vaults) return Internal(vaults.error());
    bool readable = false;
    for (const std::string& v : *vaults) {
      auto reach = ReachOf(c.store, c.me.UUID, v);
      if (!reach) return Internal(reach.error());
      readable = readable || reach->Allows(kACLRead);
    }
    if (!readable) return NotFound();
  }
  return FileBytes(row->front()[1]);
}

Answer DownloadFileV2(Call& c) {
  // Only a file that this item refers to.
  auto data = c.store.QueryText(
      "SELECT f.data FROM items i, json_each(i.body, '$.fileReferences') r JOIN files f "
      "ON f.id = json_extract(r.value, '$.fileId') WHERE i.vault_uuid = ? AND i.uuid = ? "
      "AND f.id = ?",
      {c.Param(1), c.Param(2), c.Param(3)});
  if (!data) return Internal(data.error());
  if (!*data) return NotFound();
  return FileBytes(**data);
}

}  // namespace lmr::devserver
