#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace lmr::devserver {
namespace {

// The whole schema. Secrets a real service never sees are absent by design: a person carries
// the SRP verifier and the public parts of their Secret Key (format and account id); key sets,
// vault attributes, items and files are ciphertexts the client made. Each `body` is a record's
// JSON (records.h names which); the other columns are what statements look rows up by.
constexpr const char* kSchema = R"sql(
CREATE TABLE accounts (uuid TEXT PRIMARY KEY, body TEXT NOT NULL);
CREATE TABLE users (
  uuid TEXT PRIMARY KEY,
  account_uuid TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  body TEXT NOT NULL
);
CREATE TABLE keysets (
  user_uuid TEXT NOT NULL,
  uuid TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (user_uuid, uuid)
);
CREATE TABLE devices (
  user_uuid TEXT NOT NULL,
  uuid TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (user_uuid, uuid)
);
CREATE TABLE sessions (id TEXT PRIMARY KEY, user_uuid TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE lookup_answers (email TEXT PRIMARY KEY COLLATE NOCASE, body TEXT NOT NULL);
CREATE TABLE groups_ (uuid TEXT PRIMARY KEY, account_uuid TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE group_members (
  group_uuid TEXT NOT NULL,
  user_uuid TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (group_uuid, user_uuid)
);
-- The memberships that give their member the group's rights and key set.
CREATE VIEW active_members AS SELECT rowid AS seq, group_uuid, user_uuid, body
  FROM group_members WHERE json_extract(body, '$.state') = 'A';
CREATE TABLE vaults (uuid TEXT PRIMARY KEY, account_uuid TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE vault_access (
  vault_uuid TEXT NOT NULL,
  accessor_type TEXT NOT NULL,
  accessor_uuid TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (vault_uuid, accessor_type, accessor_uuid)
);
CREATE INDEX vault_access_accessor ON vault_access (accessor_uuid);
-- The access records that reach a person: their own, and those of the groups they are an
-- active member of.
CREATE VIEW reaching AS
  SELECT rowid AS seq, vault_uuid, accessor_type, accessor_uuid AS user_uuid, body
    FROM vault_access WHERE accessor_type = 'user'
  UNION ALL
  SELECT a.rowid, a.vault_uuid, a.accessor_type, m.user_uuid, a.body
    FROM vault_access a JOIN active_members m ON a.accessor_uuid = m.group_uuid
    WHERE a.accessor_type = 'group';
-- An item's record without its sealed details, which only the single-item fetch carries.
CREATE TABLE items (
  vault_uuid TEXT NOT NULL,
  uuid TEXT NOT NULL,
  body TEXT NOT NULL,
  details TEXT NOT NULL,
  PRIMARY KEY (vault_uuid, uuid)
);
-- A file's sealed bytes in unpadded base64url beside its record.
CREATE TABLE files (
  id TEXT PRIMARY KEY,
  account_uuid TEXT NOT NULL,
  body TEXT NOT NULL,
  data TEXT NOT NULL
);
CREATE TABLE provisions (user_uuid TEXT PRIMARY KEY, body TEXT NOT NULL);
-- Named values a test sets, such as the update service's answer.
CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE request_log (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT NOT NULL);
CREATE TABLE events (
  eid INTEGER PRIMARY KEY AUTOINCREMENT,
  account_uuid TEXT NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX events_account ON events (account_uuid, eid);
)sql";

// The version of kSchema; a database of any other is not read.
constexpr std::int64_t kSchemaVersion = 2;

// SQLite keeps the message for the latest call on the connection, so this must run before anything
// else uses the handle.
Error SqlError(sqlite3* db, const char* what) {
  return Error(std::string("sqlite: ") + what + ": " + sqlite3_errmsg(db));
}

}  // namespace

// A moved-from store holds a null handle, so just one owner closes the connection. Query finalizes
// its statement before returning, so none is left open to make the close fail.
Store::~Store() {
  if (db_ != nullptr) sqlite3_close(db_);
}

Result<Store> Store::Open(const std::string& path) {
  // The file holds live session keys: it is made owner-only before SQLite opens it, and SQLite
  // gives its journal and write-ahead log the database file's mode.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. A missing
  // parent directory fails here too, as O_CREAT makes only the file itself.
  if (fd < 0) return Fail("cannot open " + path + ": " + std::strerror(errno));
  // The mode given to open applies only to a file it creates, so one that already existed with
  // wider permissions is narrowed here.
  const bool owner_only = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!owner_only) return Fail("cannot make " + path + " owner-only: " + std::strerror(errno));
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails. The message belongs to that handle,
    // so it is copied before the close.
    Error e = SqlError(db, ("cannot open " + path).c_str());
    sqlite3_close(db);
    return Fail(e);
  }
  // A statement that meets another connection's lock waits up to five seconds before it fails.
  // This is set before the schema runs so that the schema waits as well.
  sqlite3_busy_timeout(db, 5000);
  // From here the Store owns the handle, and a failure in CreateSchema closes it through the
  // destructor.
  Store store(db);
  if (Status st = store.CreateSchema(); !st) return Fail(st.error());
  return store;
}

Status Store::CreateSchema() {
  // Every request writes (its session, the request log): a write-ahead log synced only at
  // checkpoints keeps a commit from costing several fsyncs. A stand-in may lose its last
  // transactions on power loss, never its consistency.
  if (auto st = Exec("PRAGMA journal_mode = WAL"); !st) return Fail(st.error());
  if (auto st = Exec("PRAGMA synchronous = NORMAL"); !st) return Fail(st.error());
  auto version = QueryInt("PRAGMA user_version");
  if (!version) return Fail(version.error());
  if (*version == kSchemaVersion) return {};
  auto tables = QueryInt("SELECT COUNT(*) FROM sqlite_master");
  if (!tables) return Fail(tables.error());
  if (*version != 0 || *tables != 0) {
    return Fail("the database was made by another version of lmr-devserver; seed a new one");
  }
  // A new database gets the schema and its version together.
  return Atomically([&]() -> Status {
    char* msg = nullptr;
    // The schema is a constant of this file; no outside text reaches it.
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg != nullptr ? msg : "unknown error";
      sqlite3_free(msg);
      return Fail("sqlite: schema: " + text);
    }
    return Run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  });
}

Result<std::vector<Row>> Store::Query(const char* sql, const SqlArgs& args) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return Fail(SqlError(db_, "prepare"));
  }
  struct Finalize {
    sqlite3_stmt* s;
    ~Finalize() { sqlite3_finalize(s); }
  } guard{stmt};
  for (std::size_t i = 0; i < args.size(); ++i) {
    int idx = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<std::int64_t>(&args[i])) {
      rc = sqlite3_bind_int64(stmt, idx, *n);
    } else if (const auto* s = std::get_if<std::string>(&args[i])) {
      rc = sqlite3_bind_text(stmt, idx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt, idx);
    }
    if (rc != SQLITE_OK) return Fail(SqlError(db_, "bind"));
  }
  std::vector<Row> rows;
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return Fail(SqlError(db_, "step"));
    Row& row = rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row.emplace_back(text == nullptr ? "" : text,
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
    }
  }
  return rows;
}

Result<std::int64_t> Store::Exec(const char* sql, const SqlArgs& args) {
  auto rows = Query(sql, args);
  if (!rows) return Fail(rows.error());
  return sqlite3_changes64(db_);
}

Result<std::optional<std::string>> Store::QueryText(const char* sql, const SqlArgs& args) {
  auto rows = Query(sql, args);
  if (!rows) return Fail(rows.error());
  if (rows->empty() || rows->front().empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(rows->front().front()));
}

Result<std::vector<std::string>> Store::QueryTexts(const char* sql, const SqlArgs& args) {
  auto rows = Query(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (Row& r : *rows) out.push_back(r.empty() ? "" : std::move(r.front()));
  return out;
}

Result<std::int64_t> Store::QueryInt(const char* sql, const SqlArgs& args) {
  auto text = QueryText(sql, args);
  if (!text) return Fail(text.error());
  std::int64_t n = 0;
  if (*text) std::from_chars((*text)->data(), (*text)->data() + (*text)->size(), n);
  return n;
}

}  // namespace lmr::devserver
