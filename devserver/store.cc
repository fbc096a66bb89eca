#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace lmr::devserver {
namespace {

// The whole schema. Secrets a real service never sees are absent by design: users carry the
// SRP verifier and the public parts of their Secret Key (format and account id); key sets,
// vault attributes, items and files are ciphertexts the client made.
constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
-- Every request writes (its session, the request log): a write-ahead log synced only at
-- checkpoints keeps a commit from costing several fsyncs. A stand-in may lose its last
-- transactions on power loss, never its consistency.
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS accounts (
  uuid TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL DEFAULT 'I',
  state TEXT NOT NULL DEFAULT 'A',
  created_at TEXT NOT NULL,
  attr_version INTEGER NOT NULL DEFAULT 1,
  user_version INTEGER NOT NULL DEFAULT 1,
  language TEXT NOT NULL DEFAULT 'en',
  domain TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS users (
  uuid TEXT PRIMARY KEY,
  account_uuid TEXT NOT NULL REFERENCES accounts(uuid),
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'A',
  type TEXT NOT NULL DEFAULT 'R',
  language TEXT NOT NULL DEFAULT 'en',
  created_at TEXT NOT NULL,
  attr_version INTEGER NOT NULL DEFAULT 1,
  keyset_version INTEGER NOT NULL DEFAULT 1,
  account_key_format TEXT NOT NULL,
  account_key_uuid TEXT NOT NULL,
  srp_method TEXT NOT NULL,
  srp_alg TEXT NOT NULL,
  srp_iterations INTEGER NOT NULL,
  srp_salt TEXT NOT NULL,
  srp_verifier TEXT NOT NULL,
  pub_key TEXT NOT NULL DEFAULT '{}',
  totp_secret TEXT,
  totp_digits INTEGER NOT NULL DEFAULT 6,
  duo_script TEXT
);
CREATE TABLE IF NOT EXISTS keysets (
  uuid TEXT NOT NULL,
  user_uuid TEXT NOT NULL REFERENCES users(uuid),
  seq INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (user_uuid, uuid)
);
CREATE TABLE IF NOT EXISTS devices (
  user_uuid TEXT NOT NULL REFERENCES users(uuid),
  uuid TEXT NOT NULL,
  state TEXT NOT NULL,
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (user_uuid, uuid)
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_uuid TEXT NOT NULL REFERENCES users(uuid),
  device_uuid TEXT NOT NULL,
  state TEXT NOT NULL,
  session_key TEXT,
  created_at TEXT NOT NULL,
  duo_txid TEXT,
  duo_checks INTEGER NOT NULL DEFAULT 0,
  totp_failures INTEGER NOT NULL DEFAULT 0
);
-- The request ids accepted lately in each session, so that none is accepted twice.
CREATE TABLE IF NOT EXISTS request_ids (
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  request_id INTEGER NOT NULL,
  PRIMARY KEY (session_id, request_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS lookup_answers (
  email TEXT PRIMARY KEY COLLATE NOCASE,
  new_email TEXT NOT NULL DEFAULT '',
  new_host TEXT NOT NULL DEFAULT '',
  new_domain TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '',
  remaining INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS groups_ (
  uuid TEXT PRIMARY KEY,
  account_uuid TEXT NOT NULL REFERENCES accounts(uuid),
  body TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS group_members (
  group_uuid TEXT NOT NULL REFERENCES groups_(uuid),
  user_uuid TEXT NOT NULL REFERENCES users(uuid),
  state TEXT NOT NULL DEFAULT 'A',
  role TEXT NOT NULL DEFAULT 'R',
  keyset TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (group_uuid, user_uuid)
);
CREATE TABLE IF NOT EXISTS vaults (
  uuid TEXT PRIMARY KEY,
  account_uuid TEXT NOT NULL REFERENCES accounts(uuid),
  type TEXT NOT NULL DEFAULT 'U',
  body TEXT NOT NULL,
  attr_version INTEGER NOT NULL DEFAULT 1,
  content_version INTEGER NOT NULL DEFAULT 1,
  access_version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS vault_access (
  vault_uuid TEXT NOT NULL REFERENCES vaults(uuid) ON DELETE CASCADE,
  accessor_type TEXT NOT NULL,
  accessor_uuid TEXT NOT NULL,
  acl INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (vault_uuid, accessor_type, accessor_uuid)
);
CREATE INDEX IF NOT EXISTS vault_access_accessor ON vault_access (accessor_uuid);
CREATE TABLE IF NOT EXISTS items (
  vault_uuid TEXT NOT NULL REFERENCES vaults(uuid) ON DELETE CASCADE,
  uuid TEXT NOT NULL,
  trashed TEXT NOT NULL DEFAULT '',
  item_version INTEGER NOT NULL,
  body TEXT NOT NULL,
  enc_details TEXT,
  PRIMARY KEY (vault_uuid, uuid)
);
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY,
  account_uuid TEXT NOT NULL REFERENCES accounts(uuid),
  uploader_uuid TEXT NOT NULL,
  signing_key TEXT NOT NULL,
  data TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS file_refs (
  file_id TEXT NOT NULL REFERENCES files(id),
  vault_uuid TEXT NOT NULL,
  item_uuid TEXT NOT NULL,
  PRIMARY KEY (file_id, vault_uuid, item_uuid),
  FOREIGN KEY (vault_uuid, item_uuid) REFERENCES items(vault_uuid, uuid) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS file_refs_item ON file_refs (vault_uuid, item_uuid);
-- People being provisioned: the provisional key set in escrow (sealed with the provision
-- managers' group key), the provisional vault, and the invitation token while it is open.
CREATE TABLE IF NOT EXISTS provisions (
  user_uuid TEXT PRIMARY KEY REFERENCES users(uuid),
  account_uuid TEXT NOT NULL REFERENCES accounts(uuid),
  created_by TEXT NOT NULL,
  state TEXT NOT NULL,
  escrow TEXT NOT NULL,
  provisional_kid TEXT NOT NULL,
  vault_uuid TEXT NOT NULL,
  token TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS request_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  session_id TEXT NOT NULL,
  client TEXT NOT NULL,
  user_agent TEXT NOT NULL,
  mac TEXT NOT NULL,
  status INTEGER NOT NULL,
  bytes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS events (
  eid INTEGER PRIMARY KEY AUTOINCREMENT,
  account_uuid TEXT NOT NULL,
  time TEXT NOT NULL,
  actor_uuid TEXT NOT NULL,
  action TEXT NOT NULL,
  object_type TEXT NOT NULL DEFAULT '',
  object_uuid TEXT NOT NULL DEFAULT '',
  aux_info TEXT NOT NULL DEFAULT '',
  aux_uuid TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS events_account ON events (account_uuid, eid);
-- Second-factor guessing, counted per person across sign-ins, and the latest time step a
-- one-time password was accepted for, which is never accepted again (RFC 6238 section 5.2).
CREATE TABLE IF NOT EXISTS totp_guard (
  user_uuid TEXT PRIMARY KEY REFERENCES users(uuid) ON DELETE CASCADE,
  failures INTEGER NOT NULL DEFAULT 0,
  window_start_ms INTEGER NOT NULL DEFAULT 0,
  locked_until_ms INTEGER NOT NULL DEFAULT 0,
  last_step INTEGER NOT NULL DEFAULT -1
);
CREATE TABLE IF NOT EXISTS travel_mode (
  user_uuid TEXT PRIMARY KEY REFERENCES users(uuid)
);
)sql";

// Columns added after a table was first made: a database from an older build gains them.
struct AddedColumn {
  const char* table;
  const char* column;
  const char* alter;
};
constexpr AddedColumn kAdded[] = {
    {"sessions", "totp_failures",
     "ALTER TABLE sessions ADD COLUMN totp_failures INTEGER NOT NULL DEFAULT 0"},
};

Error SqlError(sqlite3* db, const char* what) {
  return Error(std::string("sqlite: ") + what + ": " + sqlite3_errmsg(db));
}

}  // namespace

std::int64_t Row::Int(std::size_t i) const {
  if (IsNull(i)) return 0;
  try {
    return std::stoll(*cols[i]);
  } catch (...) {
    return 0;
  }
}

Store::~Store() {
  if (db_ != nullptr) sqlite3_close(db_);
}

Result<Store> Store::Open(const std::string& path) {
  // The file holds live session keys: it is made owner-only before SQLite opens it, and SQLite
  // gives its journal and write-ahead log the database file's mode.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail("cannot open " + path + ": " + std::strerror(errno));
  const bool owner_only = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!owner_only) return Fail("cannot make " + path + " owner-only: " + std::strerror(errno));
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e = SqlError(db, ("cannot open " + path).c_str());
    sqlite3_close(db);
    return Fail(e);
  }
  sqlite3_busy_timeout(db, 5000);
  Store store(db);
  if (Status st = store.CreateSchema(); !st) return Fail(st.error());
  return store;
}

Status Store::CreateSchema() {
  char* msg = nullptr;
  // The schema is a constant of this file; no outside text reaches it.
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg != nullptr ? msg : "unknown error";
    sqlite3_free(msg);
    return Fail("sqlite: schema: " + text);
  }
  for (const AddedColumn& a : kAdded) {
    auto has = QueryOne("SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
                        {std::string(a.table), std::string(a.column)});
    if (!has) return Fail(has.error());
    if (*has) continue;
    if (Status st = Exec(a.alter); !st) return st;
  }
  return {};
}

Result<std::vector<Row>> Store::Query(const char* sql, const std::vector<SqlValue>& args) {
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
    Row row;
    int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
        row.cols.emplace_back(std::nullopt);
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row.cols.emplace_back(
            std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Status Store::Exec(const char* sql, const std::vector<SqlValue>& args) {
  auto rows = Query(sql, args);
  if (!rows) return Fail(rows.error());
  return {};
}

Result<std::optional<Row>> Store::QueryOne(const char* sql, const std::vector<SqlValue>& args) {
  auto rows = Query(sql, args);
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

std::int64_t Store::Changes() const { return sqlite3_changes64(db_); }

Result<std::optional<std::string>> Store::QueryText(const char* sql,
                                                    const std::vector<SqlValue>& args) {
  auto row = QueryOne(sql, args);
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>((*row)->Text(0));
}

Result<std::vector<std::string>> Store::QueryTexts(const char* sql,
                                                   const std::vector<SqlValue>& args) {
  auto rows = Query(sql, args);
  if (!rows) return Fail(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->size());
  for (const Row& r : *rows) out.push_back(r.Text(0));
  return out;
}

Result<std::int64_t> Store::QueryInt(const char* sql, const std::vector<SqlValue>& args) {
  auto row = QueryOne(sql, args);
  if (!row) return Fail(row.error());
  return *row ? (*row)->Int(0) : 0;
}

Result<bool> Store::Exists(const char* sql, const std::vector<SqlValue>& args) {
  auto row = QueryOne(sql, args);
  if (!row) return Fail(row.error());
  return row->has_value();
}

Result<std::int64_t> Store::ExecChanges(const char* sql, const std::vector<SqlValue>& args) {
  if (Status st = Exec(sql, args); !st) return Fail(st.error());
  return Changes();
}

}  // namespace lmr::devserver
