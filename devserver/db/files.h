// The files table (the sealed documents uploaded to an account) and file_refs (which items
// refer to which file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct FileRow {
  std::string id = {};
  std::string account_uuid = {};
  std::string uploader_uuid = {};
  std::string signing_key = {};  // the symmetric key record's JSON
  std::string data = {};         // the sealed bytes, unpadded base64url
  std::int64_t size = 0;
  std::string created_at = {};

  static constexpr const char* kTable = "files";
  static constexpr auto Columns() {
    return Fields(Col("id", &FileRow::id), Col("account_uuid", &FileRow::account_uuid),
                  Col("uploader_uuid", &FileRow::uploader_uuid),
                  Col("signing_key", &FileRow::signing_key), Col("data", &FileRow::data),
                  Col("size", &FileRow::size), Col("created_at", &FileRow::created_at));
  }
};

Status InsertFile(Store& store, const FileRow& row);
Result<std::optional<FileRow>> FindFile(Store& store, const std::string& id);
// The file if it belongs to the account.
Result<std::optional<FileRow>> FileOfAccount(Store& store, const std::string& id,
                                             const std::string& account_uuid);
// The data of the file if the item refers to it.
Result<std::optional<std::string>> FileDataOfItem(Store& store, const std::string& id,
                                                  const std::string& vault_uuid,
                                                  const std::string& item_uuid);
Status SetFileData(Store& store, const std::string& id, const std::string& data,
                   std::int64_t size);

// The vaults whose items refer to the file.
Result<std::vector<std::string>> VaultsReferringTo(Store& store, const std::string& id);
// The files the item refers to become `file_ids`.
Status SetFileRefs(Store& store, const std::string& vault_uuid, const std::string& item_uuid,
                   const std::vector<std::string>& file_ids);

}  // namespace lmr::devserver::db
