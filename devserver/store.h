// The service's state in one SQLite file. Each table keeps a record as the JSON text its
// description (JsonFields) writes, through the codec the client reads it with, beside the few
// columns that statements look rows up by. Every statement is prepared with placeholders;
// values from requests are only ever bound, never spliced into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"
#include "util/error.h"

namespace lmr::devserver {

// A value bound to a placeholder: a number, a text, or NULL.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlArgs = std::vector<SqlValue>;

// One result row: its columns as text; NULL reads as "".
using Row = std::vector<std::string>;

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Store(Store&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  ~Store();

  // Opens (creating when missing) the database with its schema. A database of an earlier
  // schema is refused: it is a fixture, seeded anew.
  static Result<Store> Open(const std::string& path);

  // Runs one statement and returns its rows.
  Result<std::vector<Row>> Query(const char* sql, const SqlArgs& args = {});
  // Runs one statement and answers how many rows it changed.
  Result<std::int64_t> Exec(const char* sql, const SqlArgs& args = {});
  // Runs one statement whose count does not matter.
  Status Run(const char* sql, const SqlArgs& args = {}) { return Done(Exec(sql, args)); }
  // The first column of the first row, or nothing when there is no row.
  Result<std::optional<std::string>> QueryText(const char* sql, const SqlArgs& args = {});
  // The first column of every row.
  Result<std::vector<std::string>> QueryTexts(const char* sql, const SqlArgs& args = {});
  // The first column of the first row as a number; 0 when there is no row.
  Result<std::int64_t> QueryInt(const char* sql, const SqlArgs& args = {});

  // Wraps a group of writes so that they land together.
  Status Begin() { return Run("BEGIN IMMEDIATE"); }
  Status Commit() { return Run("COMMIT"); }
  void Rollback() { (void)Exec("ROLLBACK"); }
  // Runs `body`, a function answering a Status, inside a transaction: its writes land
  // together, or none of them does when it fails.
  template <class F>
  Status Atomically(F body) {
    if (Status st = Begin(); !st) return st;
    if (Status st = body(); !st) {
      Rollback();
      return st;
    }
    return Commit();
  }

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  static Status Done(const Result<std::int64_t>& r) { return r ? Status() : Fail(r.error()); }
  Status CreateSchema();
  sqlite3* db_ = nullptr;
};

// The records a query selects (its first column is a record's JSON text), in its order. A
// stored record that does not read is an error: the service wrote it.
template <class T>
Result<std::vector<T>> Records(Store& store, const char* sql, const SqlArgs& args = {}) {
  auto texts = store.QueryTexts(sql, args);
  if (!texts) return Fail(texts.error());
  std::vector<T> out;
  out.reserve(texts->size());
  for (const std::string& text : *texts) {
    auto record = json::Unmarshal<T>(text);
    if (!record) return Fail("a stored record does not read: " + record.error().Message());
    out.push_back(std::move(*record));
  }
  return out;
}

// The first record a query selects, or none.
template <class T>
Result<std::optional<T>> FirstRecord(Store& store, const char* sql, const SqlArgs& args = {}) {
  auto text = store.QueryText(sql, args);
  if (!text) return Fail(text.error());
  if (!*text) return std::optional<T>();
  auto record = json::Unmarshal<T>(**text);
  if (!record) return Fail("a stored record does not read: " + record.error().Message());
  return std::optional<T>(std::move(*record));
}

}  // namespace lmr::devserver
