// The service's state in one SQLite file. Every statement is prepared with placeholders; values
// from requests are only ever bound, never spliced into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/error.h"

namespace lmr::devserver {

// A value bound to a placeholder: a number, a text, or NULL.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// One result row; NULL columns are empty optionals.
struct Row {
  std::vector<std::optional<std::string>> cols;

  std::string Text(std::size_t i) const { return i < cols.size() && cols[i] ? *cols[i] : ""; }
  std::int64_t Int(std::size_t i) const;
  bool IsNull(std::size_t i) const { return i >= cols.size() || !cols[i]; }
};

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  Store(Store&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  ~Store();

  // Opens (creating when missing) the database and brings its schema up to date.
  static Result<Store> Open(const std::string& path);

  // Runs one statement and returns its rows.
  Result<std::vector<Row>> Query(const char* sql, const std::vector<SqlValue>& args = {});
  // Runs one statement that returns no rows.
  Status Exec(const char* sql, const std::vector<SqlValue>& args = {});
  // The first row of a query, or nothing.
  Result<std::optional<Row>> QueryOne(const char* sql, const std::vector<SqlValue>& args = {});
  std::int64_t Changes() const;

  // Wraps a group of writes so that they land together.
  Status Begin() { return Exec("BEGIN IMMEDIATE"); }
  Status Commit() { return Exec("COMMIT"); }
  void Rollback() { (void)Exec("ROLLBACK"); }

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  Status CreateSchema();
  sqlite3* db_ = nullptr;
};

}  // namespace lmr::devserver
