/*
 * Gives tests a JSON value that keeps its kind beside the stored data, and leaves parsing,
 * printing and comparing to nlohmann's library. Those three go through JsonAccess, which copies
 * the whole tree one way or the other. Lookups and edits work straight on the stored fields. A
 * value of the wrong kind throws std::logic_error with the dumped value in its message. The
 * non-const operator[] and push_back turn a null into the container they need, so a document can
 * be built up from an empty value.
 */
#include "testutil/json_doc.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>

#include "json/json.h"

namespace lmr::testutil {

using Lib = nlohmann::json;

// Conversions to and from the library, which parses, prints and compares.
struct JsonAccess {
  // Signed and unsigned integers stay apart on the way over, so a value above the signed 64-bit
  // maximum keeps its digits.
  static Lib ToLib(const Json& j) {
    switch (j.kind_) {
      case Json::Kind::kNull:
        return nullptr;
      case Json::Kind::kDiscarded:
        return Lib(Lib::value_t::discarded);
      case Json::Kind::kBool:
        return j.bool_;
      case Json::Kind::kInteger:
        return j.integer_;
      case Json::Kind::kUnsigned:
        return j.unsigned_;
      case Json::Kind::kFloat:
        return j.float_;
      case Json::Kind::kString:
        return j.string_;
      case Json::Kind::kArray: {
        Lib out = Lib::array();
        for (const Json& e : j.array_) out.push_back(ToLib(e));
        return out;
      }
      case Json::Kind::kObject: {
        Lib out = Lib::object();
        for (const auto& [k, v] : j.object_) out[k] = ToLib(v);
        return out;
      }
    }
    return nullptr;
  }

  // The scalar cases assign through the converting constructors, which set the kind and the field
  // together; the containers set the kind by hand and recurse.
  static Json FromLib(const Lib& l) {
    Json j;
    switch (l.type()) {
      case Lib::value_t::null:
        break;
      case Lib::value_t::discarded:
        j.kind_ = Json::Kind::kDiscarded;
        break;
      case Lib::value_t::boolean:
        j = l.get<bool>();
        break;
      case Lib::value_t::number_integer:
        j = l.get<std::int64_t>();
        break;
      case Lib::value_t::number_unsigned:
        j = l.get<std::uint64_t>();
        break;
      case Lib::value_t::number_float:
        j = l.get<double>();
        break;
      case Lib::value_t::string:
        j = l.get<std::string>();
        break;
      case Lib::value_t::array:
        j.kind_ = Json::Kind::kArray;
        for (const Lib& e : l) j.array_.push_back(FromLib(e));
        break;
      case Lib::value_t::object:
        j.kind_ = Json::Kind::kObject;
        for (const auto& [k, v] : l.items()) j.object_.emplace(k, FromLib(v));
        break;
      case Lib::value_t::binary:
        throw std::logic_error("json: binary values are not read");
    }
    return j;
  }
};

namespace {

// Being noreturn lets callers end a branch with it where a value would otherwise have to be
// returned.
[[noreturn]] void TypeError(const std::string& what) { throw std::logic_error("json: " + what); }

}  // namespace

Json::Json(bool b) : kind_(Kind::kBool), bool_(b) {}
// Each integer width has its own overload, because an int or a long given only the 64-bit, double
// and bool ones would be ambiguous. Signed types end as kInteger and unsigned ones as kUnsigned.
Json::Json(int n) : Json(static_cast<long long>(n)) {}
Json::Json(long n) : Json(static_cast<long long>(n)) {}
Json::Json(long long n) : kind_(Kind::kInteger), integer_(n) {}
Json::Json(unsigned n) : Json(static_cast<unsigned long long>(n)) {}
Json::Json(unsigned long n) : Json(static_cast<unsigned long long>(n)) {}
Json::Json(unsigned long long n) : kind_(Kind::kUnsigned), unsigned_(n) {}
Json::Json(double d) : kind_(Kind::kFloat), float_(d) {}
// Without this overload a string literal would become a boolean, since pointer to bool is a
// built-in conversion and wins over one to std::string.
Json::Json(const char* s) : kind_(Kind::kString), string_(s) {}
Json::Json(std::string_view s) : kind_(Kind::kString), string_(s) {}
Json::Json(std::string s) : kind_(Kind::kString), string_(std::move(s)) {}

// A list whose elements are all two-element arrays starting with a string becomes an object,
// anything else an array: {{"a", 1}, {"b", 2}} reads as {"a":1,"b":2}, while {1, 2} stays [1,2].
// An empty list passes the test too and gives an object. For a repeated key the first pair is
// kept.
Json::Json(std::initializer_list<Json> elements) {
  bool pairs = true;
  for (const Json& e : elements) {
    pairs = pairs && e.is_array() && e.array_.size() == 2 && e.array_[0].is_string();
  }
  if (pairs) {
    kind_ = Kind::kObject;
    for (const Json& e : elements) object_.emplace(e.array_[0].string_, e.array_[1]);
  } else {
    kind_ = Kind::kArray;
    array_.assign(elements.begin(), elements.end());
  }
}

// Skips the pair test, so array({{"a", 1}}) stays [["a",1]] where the constructor would build an
// object.
Json Json::array(std::initializer_list<Json> elements) {
  Json j;
  j.kind_ = Kind::kArray;
  j.array_.assign(elements.begin(), elements.end());
  return j;
}

Json::Json(const Json&) = default;
Json::Json(Json&&) noexcept = default;
Json& Json::operator=(const Json&) = default;
Json& Json::operator=(Json&&) noexcept = default;
Json::~Json() = default;

Json Json::parse(std::string_view text) {
  // With exceptions turned off, text that does not parse comes back as a discarded value, which
  // the caller has to check for.
  return JsonAccess::FromLib(Lib::parse(text, nullptr, false));
}

std::string Json::dump(int indent, char indent_char) const {
  return JsonAccess::ToLib(*this).dump(indent, indent_char);
}

Json& Json::operator[](std::string_view key) {
  if (is_null()) kind_ = Kind::kObject;
  if (!is_object()) TypeError("cannot take member \"" + std::string(key) + "\" of " + dump());
  auto it = object_.find(key);
  // A missing key is inserted as null, so even reading through this overload adds the member.
  if (it == object_.end()) it = object_.emplace(std::string(key), Json()).first;
  return it->second;
}

const Json& Json::operator[](std::string_view key) const {
  // Missing keys share this one null, which leaves the document unchanged; a null document throws
  // here instead of turning into an object.
  static const Json kNull;
  if (!is_object()) TypeError("cannot take member \"" + std::string(key) + "\" of " + dump());
  auto it = object_.find(key);
  return it == object_.end() ? kNull : it->second;
}

Json& Json::operator[](std::size_t index) {
  if (is_null()) kind_ = Kind::kArray;
  if (!is_array()) TypeError("cannot take element " + std::to_string(index) + " of " + dump());
  // Writing past the end fills the gap with nulls: index 2 on an empty array makes three elements.
  if (index >= array_.size()) array_.resize(index + 1);
  return array_[index];
}

const Json& Json::operator[](std::size_t index) const {
  if (!is_array()) TypeError("cannot take element " + std::to_string(index) + " of " + dump());
  if (index >= array_.size()) {
    throw std::out_of_range("json: element " + std::to_string(index) + " of " + dump());
  }
  return array_[index];
}

bool Json::contains(std::string_view key) const {
  // A value that is not an object has no members, so the answer is false rather than an exception.
  return is_object() && object_.find(key) != object_.end();
}

std::size_t Json::size() const {
  switch (kind_) {
    case Kind::kNull:
      return 0;
    case Kind::kArray:
      return array_.size();
    case Kind::kObject:
      return object_.size();
    default:
      // Scalars count as one element, strings included: "abc" has size 1, and so does "", which is
      // therefore not empty().
      return 1;
  }
}

bool Json::empty() const { return size() == 0; }

void Json::erase(std::string_view key) {
  if (!is_object()) TypeError("cannot erase \"" + std::string(key) + "\" from " + dump());
  auto it = object_.find(key);
  // Erasing a key that is not there does nothing.
  if (it != object_.end()) object_.erase(it);
}

void Json::push_back(Json element) {
  if (is_null()) kind_ = Kind::kArray;
  if (!is_array()) TypeError("cannot append to " + dump());
  array_.push_back(std::move(element));
}

const Json& Json::front() const {
  if (!is_array() || array_.empty()) TypeError("no first element in " + dump());
  return array_.front();
}

const Json& Json::back() const {
  if (!is_array() || array_.empty()) TypeError("no last element in " + dump());
  return array_.back();
}

Json::Array::const_iterator Json::begin() const {
  // Null and discarded values loop zero times, so a loop alone cannot tell text that failed to
  // parse from an empty array. Objects and other scalars throw.
  if (!is_array() && !is_null() && !is_discarded()) TypeError("not an array: " + dump());
  return array_.begin();
}

Json::Array::const_iterator Json::end() const {
  if (!is_array() && !is_null() && !is_discarded()) TypeError("not an array: " + dump());
  return array_.end();
}

// Converts with a plain cast: true gives 1, 2.9 gives 2 as an int, and -1 gives 4294967295 as a
// 32-bit unsigned. No range check is made, so the caller must ask for a type that holds the value.
template <typename T>
T Json::Number() const {
  switch (kind_) {
    case Kind::kBool:
      return static_cast<T>(bool_);
    case Kind::kInteger:
      return static_cast<T>(integer_);
    case Kind::kUnsigned:
      return static_cast<T>(unsigned_);
    case Kind::kFloat:
      return static_cast<T>(float_);
    default:
      TypeError("not a number: " + dump());
  }
}

template <>
std::string Json::get<std::string>() const {
  // Numbers are not turned into text; only a string is accepted.
  if (!is_string()) TypeError("not a string: " + dump());
  return string_;
}
template <>
int Json::get<int>() const {
  return Number<int>();
}
template <>
std::int64_t Json::get<std::int64_t>() const {
  return Number<std::int64_t>();
}
template <>
std::uint64_t Json::get<std::uint64_t>() const {
  return Number<std::uint64_t>();
}
template <>
std::uint32_t Json::get<std::uint32_t>() const {
  return Number<std::uint32_t>();
}
template <>
std::vector<std::string> Json::get<std::vector<std::string>>() const {
  if (!is_array()) TypeError("not an array: " + dump());
  std::vector<std::string> out;
  // One element that is not a string makes the whole call throw.
  for (const Json& e : array_) out.push_back(e.get<std::string>());
  return out;
}

Json::operator std::string() const { return get<std::string>(); }

namespace {

// The member `key` of `j` when it has one; throws when `j` is not an object.
const Json* Member(const Json& j, std::string_view key) {
  if (!j.is_object()) TypeError("cannot read \"" + std::string(key) + "\" of " + j.dump());
  // A member holding null still counts as present, so value() then throws for its kind instead of
  // giving the fallback.
  return j.contains(key) ? &j[key] : nullptr;
}

}  // namespace

// Keeps a literal fallback away from the bool overload, which it would otherwise pick.
std::string Json::value(std::string_view key, const char* fallback) const {
  return value(key, std::string(fallback));
}

std::string Json::value(std::string_view key, const std::string& fallback) const {
  const Json* m = Member(*this, key);
  return m ? m->get<std::string>() : fallback;
}

int Json::value(std::string_view key, int fallback) const {
  const Json* m = Member(*this, key);
  return m ? m->Number<int>() : fallback;
}

std::int64_t Json::value(std::string_view key, std::int64_t fallback) const {
  const Json* m = Member(*this, key);
  return m ? m->Number<std::int64_t>() : fallback;
}

bool Json::value(std::string_view key, bool fallback) const {
  const Json* m = Member(*this, key);
  if (!m) return fallback;
  // Stricter than the numeric overloads: 0 and 1 are refused here, while those take a boolean as 0
  // or 1.
  if (m->kind_ != Kind::kBool) TypeError("not a boolean: " + m->dump());
  return m->bool_;
}

bool operator==(const Json& a, const Json& b) {
  // The library compares numbers by value across kinds, so Json(1), stored as signed, equals a
  // parsed 1, which the library reads as unsigned.
  return JsonAccess::ToLib(a) == JsonAccess::ToLib(b);
}

// GoogleTest finds this by name in the type's namespace and prints the JSON text when an assertion
// fails.
void PrintTo(const Json& j, std::ostream* os) { *os << j.dump(); }

std::ostream& operator<<(std::ostream& os, const Json& j) { return os << j.dump(); }

// Throws std::logic_error if a binary value sits anywhere in the tree.
Json FromLibrary(const nlohmann::json& value) { return JsonAccess::FromLib(value); }

nlohmann::json ToLibrary(const Json& doc) { return JsonAccess::ToLib(doc); }

json::Box ToBox(const Json& doc) { return json::Box(ToLibrary(doc)); }

}  // namespace lmr::testutil
