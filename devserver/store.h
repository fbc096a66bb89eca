// The service's state in one SQLite file. Every statement is prepared with placeholders; values
// from requests are only ever bound, never spliced into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/error.h"
#include "util/fieldlist.h"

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

  // The first column of a one-column query: of its first row (nothing when there is none), of
  // every row, or as a number (0 when there is no row).
  Result<std::optional<std::string>> QueryText(const char* sql,
                                               const std::vector<SqlValue>& args = {});
  Result<std::vector<std::string>> QueryTexts(const char* sql,
                                              const std::vector<SqlValue>& args = {});
  Result<std::int64_t> QueryInt(const char* sql, const std::vector<SqlValue>& args = {});
  // Whether the query finds a row.
  Result<bool> Exists(const char* sql, const std::vector<SqlValue>& args = {});
  // Runs one statement and answers how many rows it changed.
  Result<std::int64_t> ExecChanges(const char* sql, const std::vector<SqlValue>& args = {});

  // Wraps a group of writes so that they land together.
  Status Begin() { return Exec("BEGIN IMMEDIATE"); }
  Status Commit() { return Exec("COMMIT"); }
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
  Status CreateSchema();
  sqlite3* db_ = nullptr;
};

// One column of a typed row: its name in the table and the member that holds it. A typed row
// describes its columns once, in `static constexpr auto Columns()` (a Fields(Col(...), ...)
// list), and names its table in `kTable`; the statements below select exactly those columns and
// read them back by name.
template <class T, class M>
struct Column {
  const char* name;
  M T::*member;
};
template <class T, class M>
constexpr Column<T, M> Col(const char* name, M T::*member) {
  return {name, member};
}

namespace detail {
template <class M>
void ReadColumn(const Row& r, std::size_t i, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    out = r.Text(i);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    out = r.IsNull(i) ? std::nullopt : std::optional<std::string>(r.Text(i));
  } else {
    static_assert(std::is_integral_v<M>, "a column is text, optional text or a number");
    out = static_cast<M>(r.Int(i));
  }
}

template <class M>
SqlValue ColumnValue(const M& v) {
  if constexpr (std::is_same_v<M, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
  } else {
    return static_cast<std::int64_t>(v);
  }
}
}  // namespace detail

// "uuid, email, ...": the columns of a typed row, each prefixed with `alias.` when one is given.
template <class T>
std::string ColumnList(std::string_view alias = {}) {
  std::string out;
  T::Columns().Apply([&](const auto&... col) {
    ((out += (out.empty() ? "" : ", ") +
             (alias.empty() ? std::string() : std::string(alias) + ".") + col.name),
     ...);
  });
  return out;
}

// Reads a row that was selected with ColumnList<T>().
template <class T>
T ReadRow(const Row& r) {
  T out;
  std::size_t i = 0;
  T::Columns().Apply(
      [&](const auto&... col) { (detail::ReadColumn(r, i++, out.*(col.member)), ...); });
  return out;
}

// "SELECT <T's columns> FROM <T's table> <rest>": every row, or the first one.
template <class T>
Result<std::vector<T>> SelectAll(Store& store, std::string_view rest,
                                 const std::vector<SqlValue>& args = {}) {
  const std::string sql =
      "SELECT " + ColumnList<T>() + " FROM " + T::kTable + " " + std::string(rest);
  auto rows = store.Query(sql.c_str(), args);
  if (!rows) return Fail(rows.error());
  std::vector<T> out;
  out.reserve(rows->size());
  for (const Row& r : *rows) out.push_back(ReadRow<T>(r));
  return out;
}
template <class T>
Result<std::optional<T>> SelectOne(Store& store, std::string_view rest,
                                   const std::vector<SqlValue>& args = {}) {
  auto rows = SelectAll<T>(store, rest, args);
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::optional<T>();
  return std::optional<T>(std::move(rows->front()));
}

// "INSERT INTO <T's table> (<T's columns>) VALUES (...)": the whole row, every column.
template <class T>
Status InsertRow(Store& store, const T& row) {
  std::string marks;
  std::vector<SqlValue> args;
  T::Columns().Apply([&](const auto&... col) {
    ((marks += marks.empty() ? "?" : ", ?", args.push_back(detail::ColumnValue(row.*(col.member)))),
     ...);
  });
  const std::string sql = std::string("INSERT INTO ") + T::kTable + " (" + ColumnList<T>() +
                          ") VALUES (" + marks + ")";
  return store.Exec(sql.c_str(), args);
}

}  // namespace lmr::devserver
