// A JSON document for tests: known answers, what lmr prints and the service answers, read, and
// the bodies of the service's test controls, built. Its members are named and behave as the JSON
// library's (parse, value, contains, dump, and so on), so a test reads as it would with the
// library; the library itself is compiled once, in json_doc.cc, rather than in every test file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::json {
class Box;
}  // namespace lmr::json

namespace lmr::testutil {

class Json {
 public:
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json, std::less<>>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b);
  Json(int n);
  Json(long n);
  Json(long long n);
  Json(unsigned n);
  Json(unsigned long n);
  Json(unsigned long long n);
  Json(double d);
  Json(const char* s);
  Json(std::string_view s);
  Json(std::string s);
  // An object when every element is a pair whose first is a string (the first of a repeated key
  // counts), an array otherwise.
  Json(std::initializer_list<Json> elements);
  static Json array(std::initializer_list<Json> elements = {});

  Json(const Json&);
  Json(Json&&) noexcept;
  Json& operator=(const Json&);
  Json& operator=(Json&&) noexcept;
  ~Json();

  // The document in `text`; a discarded value (is_discarded()) when it is not JSON.
  static Json parse(std::string_view text);
  std::string dump(int indent = -1, char indent_char = ' ') const;

  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_discarded() const { return kind_ == Kind::kDiscarded; }
  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_string() const { return kind_ == Kind::kString; }

  // Members and elements. Writing to null makes it an object or an array; reading a member
  // that is not there gives null; anything else of the wrong type throws.
  Json& operator[](std::string_view key);
  const Json& operator[](std::string_view key) const;
  Json& operator[](std::size_t index);
  const Json& operator[](std::size_t index) const;
  bool contains(std::string_view key) const;
  std::size_t size() const;
  bool empty() const;
  void erase(std::string_view key);
  void push_back(Json element);
  const Json& front() const;
  const Json& back() const;
  // The elements of an array (none of null); anything else throws.
  Array::const_iterator begin() const;
  Array::const_iterator end() const;

  // The member `key` of an object, or `fallback` when it has none; throws when this is not an
  // object or the member is of another type.
  std::string value(std::string_view key, const char* fallback) const;
  std::string value(std::string_view key, const std::string& fallback) const;
  int value(std::string_view key, int fallback) const;
  std::int64_t value(std::string_view key, std::int64_t fallback) const;
  bool value(std::string_view key, bool fallback) const;

  template <typename T>
  T get() const;
  operator std::string() const;

  // Equal as the JSON library compares: numbers by value, whatever their kind.
  friend bool operator==(const Json& a, const Json& b);
  friend void PrintTo(const Json& j, std::ostream* os);
  friend std::ostream& operator<<(std::ostream& os, const Json& j);

 private:
  enum class Kind {
    kNull,
    kDiscarded,
    kBool,
    kInteger,
    kUnsigned,
    kFloat,
    kString,
    kArray,
    kObject
  };
  template <typename T>
  T Number() const;

  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  std::int64_t integer_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0;
  std::string string_;
  Array array_;
  Object object_;

  friend struct JsonAccess;
};

// A value of the library as lmr holds one (json::Value), as a document, and back.
Json FromLibrary(const nlohmann::json& value);
nlohmann::json ToLibrary(const Json& doc);
// The document as a record's generic value, for a test that fills a record without the library.
json::Box ToBox(const Json& doc);

template <>
std::string Json::get<std::string>() const;
template <>
int Json::get<int>() const;
template <>
std::int64_t Json::get<std::int64_t>() const;
template <>
std::uint64_t Json::get<std::uint64_t>() const;
template <>
std::uint32_t Json::get<std::uint32_t>() const;
template <>
std::vector<std::string> Json::get<std::vector<std::string>>() const;

}  // namespace lmr::testutil
